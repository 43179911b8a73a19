#pragma once

#include "userprompts.h"

class QtUserPrompts : public UserPrompts
{
public:
    // `defaultCaption` is what a box without a caption of its own shows.
    explicit QtUserPrompts(const QString &defaultCaption = QString()) : m_defaultCaption(defaultCaption) {}

    MessageBoxRequest::Answer showMessage(QWidget *parent, const MessageBoxRequest &request) override;
    QString getOpenFileName(QWidget *parent, const QString &filter) override;
    SaveChoice getSaveFileName(QWidget *parent, const QString &filter) override;

    // "A(*.a)|*.a|B(*.*)|*.*" as a Qt filter list, "A(*.a);;B(*.*)".
    static QString toQtFilter(const QString &filter);

private:
    QString m_defaultCaption;
};
