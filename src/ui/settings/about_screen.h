#pragma once
// The about page: the logo, the version and four statements on what the program does and how it
// treats the user's data. Read-only; only the header's back button acts.

#include "ui/common/full_page.h"

#include <QList>

class QLabel;

namespace pelnor {

class AboutScreen : public FullPage
{
    Q_OBJECT
public:
    static constexpr const char *kVersion = "0.1.10";
    static constexpr const char *kLogo = "assets/brand/logo-light.webp";

    explicit AboutScreen(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QLabel *m_title;
    QLabel *m_version;
    QList<QLabel *> m_statements;
};

} // namespace pelnor
