/*
 * Names each MailActionProblem and builds the exception's text from that name; a value outside the
 * enum gets an empty name.
 */
#include "sync/mail_action_exception.h"

namespace pelnor {

QString mailActionProblemName(MailActionProblem problem)
{
    switch (problem) {
    case MailActionProblem::noFolder:
        return QStringLiteral("noFolder");
    case MailActionProblem::systemFolder:
        return QStringLiteral("systemFolder");
    case MailActionProblem::invalidName:
        return QStringLiteral("invalidName");
    case MailActionProblem::exists:
        return QStringLiteral("exists");
    }
    return {};
}

// m_what is built once so what() returns a pointer valid for the exception's lifetime; m_problem
// is declared first, so toString() reads it already set.
MailActionException::MailActionException(MailActionProblem problem)
    : m_problem(problem), m_what(toString().toStdString())
{
}

QString MailActionException::toString() const
{
    return QStringLiteral("MailActionException(") + mailActionProblemName(m_problem) + u')';
}

} // namespace pelnor
