#pragma once

#include "shell/commandrules.h"

#include <array>

class QAction;
class QMainWindow;
class QMenu;
class QPoint;

// The window's menus by their design names: the menu bar's File, Edit, View, Admin
// and Help, and the two pop-ups of the list (Mpop for a selected entry, Mall for
// none). build() makes them, children of the window, with their captions, hidden
// items and the keys shown beside them; the window connects them to its commands.
struct MainMenus
{
    QMenu *admin = nullptr;
    QMenu *mpop = nullptr;
    QMenu *mall = nullptr;

    QAction *mOpen = nullptr;
    QAction *save = nullptr;
    QAction *saveas = nullptr;
    QAction *connect = nullptr;
    QAction *mexit = nullptr;
    QAction *deleteItem = nullptr;
    QAction *all = nullptr;
    QAction *search = nullptr;
    QAction *selectAll = nullptr;
    QAction *toolbar = nullptr;
    QAction *setip = nullptr;
    QAction *mDiagnois = nullptr;
    QAction *mReturnToNormal = nullptr;
    QAction *mload = nullptr;
    QAction *helptopic = nullptr;
    QAction *about = nullptr;
    QAction *msetip = nullptr;
    QAction *mDownload = nullptr;
    QAction *mreturn = nullptr;
    QAction *mDiag = nullptr;
    QAction *mdelete = nullptr;
    QAction *mcopy = nullptr;
    QAction *mdelall = nullptr;

    // The item of a command that the rules govern; null for the two toolbar buttons.
    QAction *ruled(CommandRules::Command command) const { return m_ruled[static_cast<std::size_t>(command)]; }

    static MainMenus build(QMainWindow &window);
    // Opens a pop-up at the point. One opened by a key starts with its first item
    // highlighted, as the menu bar's do; otherwise the first Return would only
    // highlight it and a second one act.
    static void popUp(QMenu &menu, const QPoint &globalPos, bool fromKeyboard);

private:
    std::array<QAction *, CommandRules::CommandCount> m_ruled{};
};
