#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Turns a command-line text with C-style escapes (\r \n \t \0 \\ \xHH) into the bytes
// it stands for, so a shell user can type "RAM OK\r\nFlash OK\r\n". Characters beyond
// one byte and unknown or cut-off escapes are refused with a message.
std::optional<QByteArray> decodeEscapes(const QString &text, QString *error);
