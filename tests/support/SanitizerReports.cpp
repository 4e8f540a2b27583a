#include "support/SanitizerReports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pinewick::test {

namespace {
// Adds log_path=<folder>/<name> to the options in the variable; this process
// has read its own options already, so only the processes it starts see it.
void logTo(const char* variable, const std::string& folder, const char* name) {
    std::string options = std::getenv(variable) ? std::getenv(variable) : "";
    if (!options.empty())
        options += ':';
    options += "log_path=" + folder + "/" + name;
    setenv(variable, options.c_str(), 1);
}
} // namespace

SanitizerReports::SanitizerReports() {
    const char* folder = std::getenv("PINEWICK_SANITIZER_REPORTS");
    if (!folder || !*folder)
        return;
    m_folder = folder;
    std::error_code ec;
    fs::remove_all(m_folder, ec);
    fs::create_directories(m_folder, ec);
    // Clients run as another user (setpriv) write their reports here too.
    fs::permissions(m_folder, fs::perms::all | fs::perms::sticky_bit, ec);
    logTo("ASAN_OPTIONS", m_folder, "report");
    logTo("UBSAN_OPTIONS", m_folder, "report");
}

bool SanitizerReports::check() const {
    if (m_folder.empty())
        return true;
    bool clean = true;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, ec)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string report = text.str();
        // A runtime's warnings (no error) are shown but fail nothing.
        const bool error = report.find("ERROR: ") != std::string::npos ||
                           report.find("runtime error: ") != std::string::npos;
        clean = clean && !error;
        std::fprintf(stderr, "== %s of a process this test started: %s\n%s\n",
                     error ? "Sanitizer error" : "Sanitizer warning", entry.path().c_str(),
                     report.c_str());
    }
    return clean;
}

} // namespace pinewick::test
