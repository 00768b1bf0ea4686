/*
 * Looks up and combines parsed response data: a body parameter or fetched section by
 * case-insensitive name, the BODYSTRUCTURE node for a dotted section number, and the items of
 * several FETCH responses for one message.
 */
#include "mail/imap/imap_response.h"

namespace pelnor {

std::optional<QByteArray> ImapBodyPart::parameter(const QByteArray &name) const
{
    for (const ImapBodyParameter &p : parameters) {
        // The first parameter whose name matches wins; later ones with the same name are never
        // reached.
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return std::nullopt;
}

const ImapBodyPart *ImapBodyPart::partAt(const QByteArray &section) const
{
    const QList<QByteArray> numbers = section.split('.');
    const ImapBodyPart *current = this;
    qsizetype i = 0;
    bool ok = false;
    // For a single-part body the first number is used up here, so "1" returns this part itself and
    // deeper numbers continue from it.
    if (!isMultipart()) {
        // A single-part message has exactly part 1: its own body.
        if (numbers.first().toLongLong(&ok) != 1 || !ok)
            return nullptr;
        i = 1;
    }
    for (; i < numbers.size(); ++i) {
        const qint64 n = numbers.at(i).toLongLong(&ok);
        if (!ok || n < 1)
            return nullptr;
        if (current->isMultipart()) {
            if (n > qint64(current->children.size()))
                return nullptr;
            current = &current->children[size_t(n - 1)];
        } else if (current->isMessage() && !current->children.empty()) {
            const ImapBodyPart &body = current->children.front();
            if (body.isMultipart()) {
                if (n > qint64(body.children.size()))
                    return nullptr;
                current = &body.children[size_t(n - 1)];
            } else if (n == 1) {
                current = &body;
            } else {
                return nullptr;
            }
        } else {
            return nullptr;
        }
    }
    return current;
}

const ImapBodySection *ImapFetchResponse::section(const QByteArray &name) const
{
    for (const ImapBodySection &s : sections) {
        if (s.section.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

void ImapFetchResponse::merge(ImapFetchResponse &&later)
{
    // Each item present in the later response replaces the earlier one; absent items keep what was
    // there.
    if (later.uid)
        uid = later.uid;
    if (later.unreadable)
        unreadable = std::move(later.unreadable);
    if (later.flags)
        flags = std::move(later.flags);
    if (later.size)
        size = later.size;
    if (later.modSeq)
        modSeq = later.modSeq;
    if (later.internalDate)
        internalDate = std::move(later.internalDate);
    if (later.envelope)
        envelope = std::move(later.envelope);
    if (later.bodyStructure)
        bodyStructure = std::move(later.bodyStructure);
    // Sections are appended, not matched by name, so section() returns the first of any
    // duplicates.
    for (ImapBodySection &s : later.sections)
        sections.append(std::move(s));
}

} // namespace pelnor
