#pragma once

#include "clock.h"

#include <functional>

class HostNetworkQuery;
class HostSystemQuery;
class ProcessStarter;
class UdpEndpointFactory;
class UrlOpener;
class UserPrompts;

// What the windows and dialogs reach the outside world through. main() wires the
// real implementations; tests wire fakes or real loopback ones.
struct Platform
{
    UserPrompts &prompts;
    UdpEndpointFactory &endpoints;
    ProcessStarter &processes;
    UrlOpener &urls;
    HostNetworkQuery &network;
    HostSystemQuery &system;
    // Ends the program at once, no further events run.
    std::function<void()> endProgram;
    // The same after a failure that leaves the program nothing to do (no usable
    // adapter): exit status 1. Unset, endProgram serves.
    std::function<void()> endProgramFailed = {};
    // Timers, measurements and the waits of the exchanges.
    Clock &clock = systemClock();
};
