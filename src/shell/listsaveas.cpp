/*
 * Turns the dialog's answer into a target of path and format, asks again where that target calls
 * for it, then converts the list's records and writes them in one call. Each early return leaves
 * before anything is written.
 */
#include "shell/listsaveas.h"

#include "management/devicelistfile.h"
#include "management/devicerecordcsv.h"
#include "management/devicerecordjson.h"
#include "platform/userprompts.h"
#include "shell/devicelist.h"

void ListSaveAs::run(const DeviceList &list)
{
    const UserPrompts::SaveChoice choice = m_prompts.getSaveFileName(&m_owner, DeviceListFile::saveFilter());
    if (choice.path.isEmpty())
        return;
    // The question, the write and the failure text use target.path, not choice.path, so the user
    // is told about the file that is really written.
    const DeviceListFile::Target target = DeviceListFile::targetFor(choice.path, choice.filterIndex);
    if (DeviceListFile::needsReplaceQuestion(choice.path, target)) {
        MessageBoxRequest question =
            titledMessage(DeviceListFile::replaceQuestion(target.path), MessageBoxRequest::Icon::Exclamation);
        question.buttons = MessageBoxRequest::Buttons::OkCancel;
        question.defaultButton = MessageBoxRequest::Answer::Cancel;
        if (m_prompts.showMessage(&m_owner, question) != MessageBoxRequest::Answer::Ok)
            return;
    }
    // In the order shown, sorted or not.
    const DeviceRecords records = list.records();
    const QByteArray contents = target.format == DeviceListFile::Format::Json
                                    ? DeviceRecordJson::array(records)
                                    : DeviceRecordCsv::document(records);
    // An empty reason means success, which is why nothing is shown then.
    const QString reason = DeviceListFile::writeWhole(target.path, contents);
    if (!reason.isEmpty())
        m_prompts.showMessage(&m_owner, titledMessage(DeviceListFile::failureMessage(target.path, reason),
                                                      MessageBoxRequest::Icon::Exclamation));
}
