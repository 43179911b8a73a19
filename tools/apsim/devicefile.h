#pragma once

#include "deviceprofile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The outcome of reading a device file: the configuration, or one message that names
// the first problem (JSON path and what is wrong with it).
struct DeviceFileResult
{
    std::optional<SimConfig> config;
    QString error;

    bool ok() const { return config.has_value(); }
};

// Reads a device file's bytes. Takes any input and never crashes on it; every value is
// range-checked and unknown keys are refused, so a typo does not pass silently.
DeviceFileResult parseDeviceFile(const QByteArray &bytes);

// Largest number of devices one process plays.
inline constexpr int MaxDevices = 65536;

// Device files are small; a larger one is refused instead of read whole.
inline constexpr qint64 MaxDeviceFileBytes = 64 * 1024 * 1024;

// A device file's bytes, or one message saying why there are none.
struct DeviceFileBytes
{
    QByteArray bytes;
    QString error;
};

// Reads at most `limit` bytes from the path, whatever it names: a FIFO or a device has no
// size to check beforehand (/dev/zero never ends), so the limit holds while reading.
DeviceFileBytes readDeviceFileBytes(const QString &path, qint64 limit = MaxDeviceFileBytes);
