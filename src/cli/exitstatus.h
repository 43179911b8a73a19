#pragma once

// The exit statuses of corvane-apctl, as scripts test them.
namespace Apctl {

enum ExitStatus : int
{
    Success = 0,
    // The device reported a failure or did not answer, or the network could not be used.
    DeviceFailure = 1,
    // Bad usage or bad input; nothing was sent.
    BadInput = 2
};

} // namespace Apctl
