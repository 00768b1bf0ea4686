/*
 * Keeps at most one Qt translator installed, held in a function-local static, and swaps it when
 * the program's language changes.
 */
#include "app/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace pelnor {

namespace {

struct QtTexts {
    std::unique_ptr<QTranslator> translator;
    QString name; // of the language installed, "" for none yet
};

QtTexts &qtTexts()
{
    static QtTexts texts;
    return texts;
}

} // namespace

void useQtTexts(const QLocale &language)
{
    QtTexts &texts = qtTexts();
    const QString name = QLocale::languageToCode(language.language());
    // Compared by language code only, so two locales of the same language with different countries
    // do nothing here.
    if (name == texts.name)
        return;
    // Recorded before loading, so a language whose translation failed to load is not tried again
    // until another language has been used in between.
    texts.name = name;
    if (texts.translator) {
        QCoreApplication::removeTranslator(texts.translator.get());
        texts.translator.reset();
    }
    if (language.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator.get());
        texts.translator = std::move(translator);
    }
}

} // namespace pelnor
