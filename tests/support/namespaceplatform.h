#pragma once

#include "fakehost.h"
#include "platform/nativeplatform.h"
#include "platform/platform.h"
#include "recordingprompts.h"

// The platform of an end-to-end test that runs inside a namespaced LAN: real sockets and
// the real adapter query of the namespace, recorded message boxes, no outside programs
// started, and a program end that is only counted.
struct NamespacePlatform
{
    RecordingPrompts prompts;
    NativeUdpEndpointFactory endpoints;
    FakeProcessStarter processes;
    FakeUrlOpener urls;
    NativeHostNetwork network;
    FakeHostSystem system;
    int ended = 0;
    Platform platform{prompts, endpoints, processes, urls, network, system, [this] { ++ended; }};
};
