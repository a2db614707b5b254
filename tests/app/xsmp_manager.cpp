// A session manager of the X Session Management Protocol with one client, as far as a logout
// goes: it prints SESSION_MANAGER=<address> for the client to connect to, then, line by line
// on standard output, what the client does ("registered", "ready" once its first save is
// done, "interact-request", "interact-done cancel=0|1", "save-done success=0|1", "closed"),
// and takes orders on standard input:
//
//   logout any    SaveYourself for a shutdown, the client may ask the user
//   logout none   the same, with no interaction allowed
//
// After a logout's SaveYourselfDone it sends Die, or ShutdownCancelled when the client
// cancelled. Only the local (Unix socket) address is given out and accepted.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn client = nullptr;
IceConn clientIce = nullptr;
bool registered = false;
bool askedFirst = false;
bool ready = false;
bool shuttingDown = false;
bool cancelled = false;
bool closed = false;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Status registerClient(SmsConn conn, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(conn);
    std::string fallback = "1velumen-test-client";
    const Status status = SmsRegisterClientReply(conn, id ? id : fallback.data());
    std::free(id);
    registered = true;
    say("registered");
    return status;
}

void interactRequest(SmsConn conn, SmPointer, int)
{
    say("interact-request");
    SmsInteract(conn);
}

void interactDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    cancelled = cancelShutdown;
    say(std::string("interact-done cancel=") + (cancelShutdown ? "1" : "0"));
}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn conn, SmPointer, Bool success)
{
    if (!ready) {
        ready = true;
        say("ready");
        return;
    }
    say(std::string("save-done success=") + (success ? "1" : "0"));
    if (!shuttingDown)
        return;
    shuttingDown = false;
    if (cancelled || !success)
        SmsShutdownCancelled(conn);
    else
        SmsDie(conn);
    cancelled = false;
}

void closeConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(conn);
    client = nullptr;
    closed = true;
    say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **failure)
{
    if (client) {
        *failure = strdup("one client only");
        return 0;
    }
    client = conn;
    *mask = 0;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// No cookies: only local clients get the address, and only local ones are let in.
Bool localOnly(char *hostName)
{
    return hostName && std::strncmp(hostName, "local/", 6) == 0;
}

// A client that goes away is seen by the next read; the default would end this program.
void ignoreIoError(IceConn) {}

} // namespace

int main()
{
    IceSetIOErrorHandler(ignoreIoError);
    char error[256] = {};
    if (!SmsInitialize("velumen-test-sm", "1.0", newClient, nullptr, localOnly, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    std::string address;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], localOnly);
        char *id = IceGetListenConnectionString(listeners[i]);
        if (address.empty() && std::strncmp(id, "local/", 6) == 0)
            address = id;
        std::free(id);
    }
    if (address.empty()) {
        std::fprintf(stderr, "xsmp_manager: no local address to listen on\n");
        return 1;
    }
    say("SESSION_MANAGER=" + address);

    std::string input;
    while (!closed) {
        std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            watched.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (clientIce)
            watched.push_back({IceConnectionNumber(clientIce), POLLIN, 0});
        if (::poll(watched.data(), watched.size(), registered ? 500 : 1000) < 0)
            break;
        // A new client is first asked to save its state, as the protocol says.
        if (registered && !askedFirst && client) {
            askedFirst = true;
            SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
        }
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (read <= 0)
                break;
            input.append(buffer, std::size_t(read));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string order = input.substr(0, end);
                if (!client || !ready) {
                    say("no client");
                    continue;
                }
                shuttingDown = true;
                cancelled = false;
                SmsSaveYourself(client, SmSaveBoth, True,
                                order == "logout none" ? SmInteractStyleNone : SmInteractStyleAny, False);
                say("asked");
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!(watched[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus accepted;
            IceConn conn = IceAcceptConnection(listeners[i], &accepted);
            if (!conn)
                continue;
            // The connection is set up by the messages that follow.
            IceConnectStatus status;
            while ((status = IceConnectionStatus(conn)) == IceConnectPending)
                if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (status == IceConnectAccepted && !clientIce)
                clientIce = conn;
            else
                IceCloseConnection(conn);
        }
        if (clientIce && watched.back().fd == IceConnectionNumber(clientIce)
            && (watched.back().revents & (POLLIN | POLLHUP))) {
            if (IceProcessMessages(clientIce, nullptr, nullptr) == IceProcessMessagesIOError) {
                if (client)
                    closeConnection(client, nullptr, 0, nullptr);
                IceCloseConnection(clientIce);
                clientIce = nullptr;
            }
        }
    }
    IceFreeListenObjs(count, listeners);
    return 0;
}
