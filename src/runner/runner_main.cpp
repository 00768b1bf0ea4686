// The runner: owns the process and hands it to the application module found in the data folder
// beside the executable.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace {

using AppMain = int (*)(int, char **);

QString executableDir(const char *argv0)
{
    // QCoreApplication is not created here: the module creates its own application object.
    const QFileInfo self(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    if (self.exists())
        return self.absolutePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char **argv)
{
    const QString modulePath =
        QDir(executableDir(argv[0])).filePath(QStringLiteral("data/app.so"));
    QLibrary module(modulePath);
    if (!module.load()) {
        std::fprintf(stderr, "pelnor_mail: cannot load %s: %s\n", qPrintable(modulePath),
                     qPrintable(module.errorString()));
        return 1;
    }
    auto entry = reinterpret_cast<AppMain>(module.resolve("pelnor_app_main"));
    if (!entry) {
        std::fprintf(stderr, "pelnor_mail: %s has no entry point\n", qPrintable(modulePath));
        return 1;
    }
    return entry(argc, argv);
}
