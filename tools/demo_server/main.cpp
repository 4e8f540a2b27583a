// pinewick-demo-server: a small OA server speaking the client's protocol.
#include "DemoOptions.h"
#include "OaServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    demo::DemoOptions options;
    std::string error;
    if (!demo::ParseDemoOptions(argc, argv, options, error)) {
        std::cerr << error << "\n\n" << demo::DemoUsage(argv[0]);
        return 2;
    }
    if (options.showHelp) {
        std::cout << demo::DemoUsage(argv[0]);
        return 0;
    }

    // Signals are taken by one thread with sigwait, so they never interrupt the HTTP
    // threads, which all inherit this mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    demo::OaServer server(options);
    if (!server.OpenRecord(error)) {
        std::cerr << error << "\n";
        return 1;
    }
    if (!server.Bind()) {
        std::cerr << "cannot listen on " << options.address << ":" << options.port << "\n";
        return 1;
    }

    std::atomic<bool> serving{true};
    std::thread signalThread([&] {
        for (;;) {
            int number = 0;
            if (sigwait(&signals, &number) != 0)
                continue;
            if (number == SIGUSR1) {
                server.EndSessions();
                std::cerr << "all sessions ended" << std::endl;
                continue;
            }
            // Stopping before the accept loop runs would be lost, so wait for it.
            while (serving && !server.IsRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (serving)
                server.Stop();
            return;
        }
    });

    if (options.builtInUsers) {
        std::cout << "demo users (name / password / label):\n";
        for (const demo::DemoUser& user : options.users)
            std::cout << "  " << user.name << " / " << user.password << " / " << user.label << "\n";
        if (options.dynamicPassword)
            std::cout << "dynamic password for every user: " << *options.dynamicPassword << "\n";
    }
    std::cout << "listening " << options.address << ":" << server.Port() << " context "
              << (options.context.empty() ? "\"\"" : options.context) << " base "
              << server.BaseUrl() << std::endl;

    const bool ran = server.Run();
    serving = false;
    // Wake the signal thread if the server ended on its own.
    kill(getpid(), SIGTERM);
    signalThread.join();
    std::cerr << "stopped" << std::endl;
    return ran ? 0 : 1;
}
