#pragma once
// Picking without a dialog: each pick gives the next queued result (empty when none is queued).

#include "ui/compose/compose_platform.h"

#include <QList>

namespace pelnor::test {

class FakeComposePlatform final : public ComposePlatform
{
public:
    QCoro::Task<PickedFiles> pickFiles(QWidget *) override
    {
        ++fileDialogs;
        co_return next();
    }
    QCoro::Task<PickedFiles> pickImages(QWidget *) override
    {
        ++imageDialogs;
        co_return next();
    }

    QList<PickedFiles> results;
    int fileDialogs = 0;
    int imageDialogs = 0;

private:
    PickedFiles next() { return results.isEmpty() ? PickedFiles{} : results.takeFirst(); }
};

} // namespace pelnor::test
