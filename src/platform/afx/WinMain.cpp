// The process entry point: runs the one application object.
#include "afx/WinApp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
