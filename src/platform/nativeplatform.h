#pragma once

#include <QtGlobal>

// The host's real implementations, chosen when the program is built; only the two
// main() functions and the namespaced end-to-end tests construct them.
#ifdef Q_OS_WIN
#include "windowshostnetwork.h"
#include "windowssingleinstance.h"
#include "winsockudpendpoint.h"
using NativeHostNetwork = WindowsHostNetwork;
using NativeHostSystem = WindowsHostSystem;
using NativeUdpEndpointFactory = WinsockUdpEndpointFactory;
using NativeSingleInstance = WindowsSingleInstance;
#else
#include "linuxhostnetwork.h"
#include "singleinstance.h"
#include "socketudpendpoint.h"
using NativeHostNetwork = LinuxHostNetwork;
using NativeHostSystem = LinuxHostSystem;
using NativeUdpEndpointFactory = SocketUdpEndpointFactory;
using NativeSingleInstance = SingleInstance;
#endif
