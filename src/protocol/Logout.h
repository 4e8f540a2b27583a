// Telling the server that the client ends.
#pragma once

// GET .../client.do?method=logout; 1 when the request was carried out
// (whatever the status), 0 when the HTTP layer failed. Shows nothing.
int Logout();
