// A desktop session manager for tests, speaking X session management (XSMP)
// as the desktops' managers do. It listens on a local socket and writes the
// value for SESSION_MANAGER to the file named first. Clients that register
// are accepted. On SIGUSR1 it ends the session: every client is asked to save
// itself for a shutdown and, once all have answered, told to die. On SIGUSR2
// it takes a checkpoint: every client is asked to save itself with no
// shutdown and, once all have answered, told the save is complete. Each step
// is one line on standard output ("listening", "registered", "save-yourself",
// "checkpoint", "restart-hint N" as a client sets it, "save-done", "die",
// "save-complete", "closed"), flushed at once.
//
//   fake_session_manager ADDRESS-FILE
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_endSession = 0;
volatile sig_atomic_t g_checkpoint = 0;

struct Client {
    SmsConn conn = nullptr;
    IceConn ice = nullptr;
    IceConn closedIce = nullptr; // the connection closed on the client's goodbye
    bool registered = false, saving = false, saved = false, dead = false;
};
std::vector<Client*> g_clients;
std::vector<IceConn> g_connections;

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

Status OnRegister(SmsConn conn, SmPointer data, char* previousId) {
    auto* client = static_cast<Client*>(data);
    char* id = SmsGenerateClientID(conn);
    Status ok = SmsRegisterClientReply(conn, id ? id : const_cast<char*>("pinewick-test-client"));
    std::free(id);
    std::free(previousId);
    client->registered = true;
    Say("registered");
    return ok;
}

void OnSaveYourselfDone(SmsConn, SmPointer data, Bool) {
    auto* client = static_cast<Client*>(data);
    client->saved = true;
    Say("save-done");
}

void OnCloseConnection(SmsConn conn, SmPointer data, int count, char** reasons) {
    auto* client = static_cast<Client*>(data);
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    client->dead = true;
    client->conn = nullptr;
    client->closedIce = ice;
    client->ice = nullptr;
    Say("closed");
}

// Requests the manager does not act on: a client may send them any time.
void OnInteractRequest(SmsConn, SmPointer, int) {}
void OnInteractDone(SmsConn, SmPointer, Bool) {}
void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void OnSaveYourselfPhase2Request(SmsConn, SmPointer) {}
void OnSetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) {
        const SmProp* prop = props[i];
        // A CARD8 by the protocol; some clients send it as a 32-bit number.
        if (std::strcmp(prop->name, SmRestartStyleHint) == 0 && prop->num_vals == 1 &&
            (prop->vals[0].length == 1 || prop->vals[0].length == 4)) {
            unsigned hint = 0;
            if (prop->vals[0].length == 1)
                hint = *static_cast<unsigned char*>(prop->vals[0].value);
            else
                std::memcpy(&hint, prop->vals[0].value, sizeof hint);
            Say(("restart-hint " + std::to_string(hint)).c_str());
        }
        SmFreeProperty(props[i]);
    }
    std::free(props);
}
void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}
void OnGetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status OnNewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    auto* client = new Client;
    client->conn = conn;
    client->ice = SmsGetIceConnection(conn);
    g_clients.push_back(client);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client = {OnRegister, client};
    callbacks->interact_request = {OnInteractRequest, client};
    callbacks->interact_done = {OnInteractDone, client};
    callbacks->save_yourself_request = {OnSaveYourselfRequest, client};
    callbacks->save_yourself_phase2_request = {OnSaveYourselfPhase2Request, client};
    callbacks->save_yourself_done = {OnSaveYourselfDone, client};
    callbacks->close_connection = {OnCloseConnection, client};
    callbacks->set_properties = {OnSetProperties, client};
    callbacks->delete_properties = {OnDeleteProperties, client};
    callbacks->get_properties = {OnGetProperties, client};
    return 1;
}

// Local connections of this user only: no authentication data is needed.
Bool AcceptLocalHost(char*) { return True; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS-FILE\n", argv[0]);
        return 2;
    }
    std::signal(SIGUSR1, [](int) { g_endSession = 1; });
    std::signal(SIGUSR2, [](int) { g_checkpoint = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    // A client that goes away is closed by the loop; the library's default
    // would end this process.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = {};
    if (!SmsInitialize("pinewick-test-sm", "1.0", OnNewClient, nullptr, AcceptLocalHost,
                       sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // The local socket only ("local/host:/tmp/.ICE-unix/PID").
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AcceptLocalHost);
        char* id = IceGetListenConnectionString(listeners[i]);
        if (id && std::strncmp(id, "local/", 6) == 0)
            local.push_back(listeners[i]);
        std::free(id);
    }
    if (local.empty()) {
        std::fprintf(stderr, "no local ICE socket\n");
        return 1;
    }
    char* address = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fputs(address, out);
        std::fclose(out);
    }
    std::free(address);
    Say("listening");

    bool ending = false, dieSent = false, checkpointing = false;
    for (;;) {
        if (g_checkpoint && !ending && !checkpointing) {
            g_checkpoint = 0;
            checkpointing = true;
            for (Client* c : g_clients)
                if (c->registered && !c->dead) {
                    SmsSaveYourself(c->conn, SmSaveLocal, False, SmInteractStyleNone, False);
                    c->saving = true;
                    c->saved = false;
                    Say("checkpoint");
                }
        }
        if (checkpointing) {
            bool all = true;
            for (Client* c : g_clients)
                all = all && (c->dead || !c->saving || c->saved);
            if (all) {
                checkpointing = false;
                for (Client* c : g_clients)
                    if (!c->dead && c->registered && c->saving) {
                        SmsSaveComplete(c->conn);
                        c->saving = false;
                        Say("save-complete");
                    }
            }
        }
        if (g_endSession && !ending && !checkpointing) {
            ending = true;
            for (Client* c : g_clients)
                if (c->registered && !c->dead) {
                    SmsSaveYourself(c->conn, SmSaveBoth, True, SmInteractStyleNone, False);
                    c->saving = true;
                    Say("save-yourself");
                }
        }
        if (ending && !dieSent) {
            bool all = true;
            for (Client* c : g_clients)
                all = all && (c->dead || !c->saving || c->saved);
            if (all) {
                dieSent = true;
                for (Client* c : g_clients)
                    if (!c->dead && c->registered) {
                        SmsDie(c->conn);
                        Say("die");
                    }
            }
        }

        // Every open connection, registered with the session or not yet. The
        // connections polled are a copy: one accepted below joins the next
        // round, never this round's results, which have no entry for it.
        const std::vector<IceConn> polled = g_connections;
        std::vector<pollfd> fds;
        for (IceListenObj l : local)
            fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        for (IceConn ice : polled)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        std::vector<IceConn> open;
        for (size_t i = 0; i < local.size(); ++i)
            if (fds[i].revents & POLLIN) {
                IceAcceptStatus status;
                if (IceConn ice = IceAcceptConnection(local[i], &status))
                    open.push_back(ice);
            }
        for (size_t i = 0; i < polled.size(); ++i) {
            IceConn ice = polled[i];
            if (fds[local.size() + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
                if (status == IceProcessMessagesIOError ||
                    status == IceProcessMessagesConnectionClosed ||
                    IceConnectionStatus(ice) == IceConnectRejected) {
                    Client* client = nullptr;
                    for (Client* c : g_clients)
                        if (c->ice == ice && !c->dead)
                            client = c;
                    if (client) {
                        SmsCleanUp(client->conn);
                        client->dead = true;
                        client->ice = nullptr;
                        Say("closed");
                    }
                    if (status != IceProcessMessagesConnectionClosed) {
                        IceSetShutdownNegotiation(ice, False);
                        IceCloseConnection(ice);
                    }
                    continue;
                }
            }
            // A client that said goodbye was closed in its callback.
            bool closed = false;
            for (Client* c : g_clients)
                closed = closed || (c->dead && c->closedIce == ice);
            if (!closed)
                open.push_back(ice);
        }
        g_connections = open;
    }
}
