/*
 * Builds the menu bar and the two pop-up menus item by item, in the order they appear on screen,
 * and opens a pop-up on request. The window owns the menus and actions; the MainMenus returned by
 * value only points at them, so it must not be used after the window is gone. A table at the end
 * of build() ties the commands that the rules govern to their actions, and
 * start::showCommandStates() enables items through it.
 */
#include "shell/mainmenus.h"

#include "platform/userprompts.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

MainMenus MainMenus::build(QMainWindow &window)
{
    // A caption of exactly "-" makes a separator. The action belongs to the window, so callers may
    // drop the returned pointer, as they do for the separators.
    auto add = [&window](QMenu *menu, const char *name, const QString &caption) {
        auto *action = new QAction(caption, &window);
        action->setObjectName(QLatin1String(name));
        if (caption == QLatin1String("-")) {
            // A separator's caption would be drawn as a section title.
            action->setText(QString());
            action->setSeparator(true);
        }
        menu->addAction(action);
        return action;
    };
    // With inBar false the menu stays out of the menu bar and opens only through popUp(), so its
    // caption is not seen there.
    auto topMenu = [&window](const char *name, const QString &caption, bool inBar) {
        auto *menu = new QMenu(caption, &window);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        if (inBar)
            window.menuBar()->addMenu(menu);
        return menu;
    };
    // Hidden items are still created and stored, because start::connectMenus() connects several of
    // them and the table below points at others.
    auto hide = [](QAction *action) { action->setVisible(false); };

    MainMenus m;
    QMenu *file = topMenu("file", QStringLiteral("&File"), true);
    m.mOpen = add(file, "mOpen", QStringLiteral("&Open"));
    hide(m.mOpen);
    m.save = add(file, "save", QStringLiteral("&Save"));
    hide(m.save);
    m.saveas = add(file, "saveas", QStringLiteral("Save &As"));
    // Hidden along with Open and Save, so File shows Save As, Connect, one separator and Exit.
    hide(add(file, "file1p", QStringLiteral("-")));
    m.connect = add(file, "connect", QStringLiteral("&Connect"));
    add(file, "file2p", QStringLiteral("-"));
    m.mexit = add(file, "mexit", QStringLiteral("&Exit"));

    QMenu *edit = topMenu("edit", QStringLiteral("&Edit"), true);
    m.deleteItem = add(edit, "delete", QStringLiteral("&Delete"));
    m.all = add(edit, "all", QStringLiteral("Delete &All"));
    add(edit, "dedit", QStringLiteral("-"));
    m.search = add(edit, "search", QStringLiteral("&Search"));
    m.selectAll = add(edit, "selectall", QStringLiteral("Select A&ll"));

    QMenu *view = topMenu("view", QStringLiteral("&View"), true);
    m.toolbar = add(view, "toolbar", QStringLiteral("&Toolbar"));
    m.toolbar->setCheckable(true);
    // Starts checked because the toolbar buttons start visible; start::toggleToolbar() reads this
    // mark as the wanted state.
    m.toolbar->setChecked(true);

    m.admin = topMenu("admin", QStringLiteral("&Admin"), true);
    m.setip = add(m.admin, "setip", QStringLiteral("Set &IP Address..."));
    add(m.admin, "donset", QStringLiteral("-"));
    m.mDiagnois = add(m.admin, "MDiagnois", QStringLiteral("&Diagnostic"));
    hide(m.mDiagnois);
    m.mReturnToNormal = add(m.admin, "MReturnToNormal", QStringLiteral("&Return to &Normal mode"));
    hide(m.mReturnToNormal);
    m.mload = add(m.admin, "Mload", QStringLiteral("Upgrade FW"));

    QMenu *help = topMenu("Mhelp", QStringLiteral("&Help"), true);
    m.helptopic = add(help, "helptopic", QStringLiteral("Help &Topics..."));
    hide(m.helptopic);
    m.about = add(help, "Mabout", QStringLiteral("About  ") + programTitle());

    m.mpop = topMenu("Mpop", QStringLiteral("Mpop"), false);
    m.msetip = add(m.mpop, "Msetip", QStringLiteral("Set &IP Address"));
    m.msetip->setEnabled(false);
    m.mDownload = add(m.mpop, "mDownload", QStringLiteral("Upgrade FW"));
    m.mDownload->setEnabled(false);
    m.mreturn = add(m.mpop, "Mreturn", QStringLiteral("&Return to Normal Mode"));
    hide(m.mreturn);
    m.mDiag = add(m.mpop, "MDiag", QStringLiteral("&Diagnostic"));
    hide(m.mDiag);
    add(m.mpop, "pop1", QStringLiteral("-"));
    m.mdelete = add(m.mpop, "Mdelete", QStringLiteral("&Delete"));
    m.mcopy = add(m.mpop, "Mcopy", QStringLiteral("Copy"));

    m.mall = topMenu("Mall", QStringLiteral("Mall"), false);
    m.mdelall = add(m.mall, "Mdelall", QStringLiteral("Delete &All"));

    // The keys that the window takes for these commands, shown beside them. They act
    // through the menu only while it is open (the window and the list handle them
    // otherwise), so that no key is taken twice.
    const auto showKey = [](QAction *action, const QKeySequence &key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    };
    showKey(m.search, QKeySequence(Qt::Key_F5));
    showKey(m.deleteItem, QKeySequence(Qt::Key_Delete));
    showKey(m.mdelete, QKeySequence(Qt::Key_Delete));
    showKey(m.mcopy, QKeySequence::Copy);
    showKey(m.selectAll, QKeySequence::SelectAll);

    using C = CommandRules::Command;
    // A command that the rules return needs a row here, or ruled() yields null and
    // showCommandStates() dereferences it. Only the two toolbar buttons go without, since that
    // method handles them itself. Actions without a row, such as Mdelete and Mcopy, are not
    // touched by the rules.
    const std::pair<C, QAction *> ruled[] = {{C::Open, m.mOpen},
                                             {C::Save, m.save},
                                             {C::SaveAs, m.saveas},
                                             {C::Connect, m.connect},
                                             {C::Delete, m.deleteItem},
                                             {C::DeleteAll, m.all},
                                             {C::SetIp, m.setip},
                                             {C::Diagnostic, m.mDiagnois},
                                             {C::Upgrade, m.mload},
                                             {C::HelpTopics, m.helptopic},
                                             {C::PopupSetIp, m.msetip},
                                             {C::PopupUpgrade, m.mDownload},
                                             {C::PopupReturnToNormal, m.mreturn},
                                             {C::PopupDiagnostic, m.mDiag}};
    for (const auto &[command, action] : ruled)
        m.m_ruled[static_cast<std::size_t>(command)] = action;
    return m;
}

void MainMenus::popUp(QMenu &menu, const QPoint &globalPos, bool fromKeyboard)
{
    menu.popup(globalPos);
    if (!fromKeyboard)
        return;
    // Takes the first item that can be chosen. In the state build() leaves Mpop in, Msetip and
    // mDownload are disabled, Mreturn and MDiag hidden and pop1 is a separator, so Mdelete is
    // highlighted. With no such item, nothing is.
    for (QAction *action : menu.actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu.setActiveAction(action);
            break;
        }
    }
}
