#pragma once
// A refused message or folder action. The screens turn the problem into a sentence.

#include <QString>

#include <exception>
#include <string>

namespace pelnor {

enum class MailActionProblem {
    noFolder,     // an account of the rows has no folder of the needed role
    systemFolder, // the folder's role forbids it
    invalidName,  // an empty folder name, or one holding the delimiter or a control character
    exists,       // another folder of the account has that path, ignoring case
};

// "noFolder", "systemFolder", ...
QString mailActionProblemName(MailActionProblem problem);

class MailActionException : public std::exception
{
public:
    explicit MailActionException(MailActionProblem problem);

    MailActionProblem problem() const { return m_problem; }
    // "MailActionException(" + problem name + ")"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const MailActionException &other) const { return m_problem == other.m_problem; }

private:
    MailActionProblem m_problem;
    std::string m_what;
};

} // namespace pelnor
