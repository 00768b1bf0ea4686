// Adds the demo mailbox to the program's profile the way the add-account page does: through the
// account service, which proves both logins and keeps the password in the credential store. In this
// profile the program ends when its window closes: the demo has no tray to close to.
//
//   pelnor_demo_seed EMAIL NAME LOGIN HOST IMAP_TLS_PORT SMTP_TLS_PORT   (password on stdin)

#include "accounts/account_service.h"
#include "accounts/secure_credential_store.h"
#include "app/app_entry.h"
#include "mail/imap_mail_backend.h"
#include "mail/mail_errors.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/mail_db_path.h"
#include "store/sqlite_mail_store.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using namespace pelnor;

struct Request {
    QString email;
    QString name;
    QString login;
    QString host;
    int imapPort = 0;
    int smtpPort = 0;
    QString password;
};

QCoro::Task<void> seed(Request request)
{
    int code = 1;
    try {
        const QString path = co_await mailDbPath();
        SqliteMailStore store;
        co_await store.open(path);
        SecureCredentialStore credentials;
        SmtpMailSender sender;
        AccountService::Parts parts;
        parts.backends = imapMailBackendFactory();
        AccountService accounts(store, credentials, sender, parts);
        co_await accounts.load();

        NewAccount account;
        account.displayName = request.name;
        account.email = request.email;
        account.login = request.login;
        account.password = request.password;
        account.imap = ServerConfig{request.host, request.imapPort, Security::ssl};
        account.smtp = ServerConfig{request.host, request.smtpPort, Security::ssl};
        const Account added = co_await accounts.add(account);
        std::printf("demo account %s added to %s\n", qPrintable(added.email), qPrintable(path));
        // The demo's private session bus has no tray to close to: closing the window ends it.
        auto settingsStore = std::make_shared<IniSettingsStore>(IniSettingsStore::defaultFilePath());
        std::unique_ptr<AppSettings> settings = co_await AppSettings::load(settingsStore);
        settings->setCloseToTray(false);
        co_await store.close();
        code = 0;
    } catch (const AccountSetupException &error) {
        std::fprintf(stderr, "demo_seed: %s\n", qPrintable(error.toString()));
    } catch (const MailException &error) {
        // The server's or the TLS layer's own words: they say why a login failed.
        std::fprintf(stderr, "demo_seed: %s: %s\n", qPrintable(error.toString()),
                     qPrintable(error.detail().value_or(QString())));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "demo_seed: %s\n", error.what());
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: %s EMAIL NAME LOGIN HOST IMAP_TLS_PORT SMTP_TLS_PORT "
                             "(password on stdin)\n", argv[0]);
        return 2;
    }
    Request request{args[1], args[2], args[3], args[4], args[5].toInt(), args[6].toInt(), {}};
    QTextStream in(stdin);
    request.password = in.readLine();
    QTimer::singleShot(0, &app, [request] {
        auto task = seed(request);
        Q_UNUSED(task);
    });
    return app.exec();
}
