#pragma once

class DeviceList;
class QWidget;
class UserPrompts;

// Save As of the device list: the file dialog, the question before a file is
// replaced, every entry in the order shown written whole as JSON or CSV (as the
// chosen filter or the name's extension says), and a box when the file cannot be
// written.
class ListSaveAs
{
public:
    ListSaveAs(QWidget &owner, UserPrompts &prompts) : m_owner(owner), m_prompts(prompts) {}

    void run(const DeviceList &list);

private:
    QWidget &m_owner;
    UserPrompts &m_prompts;
};
