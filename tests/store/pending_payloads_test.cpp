// Queued action payloads: the stored forms read back and written again byte for byte, and the
// shapes a kind cannot run with.
#include "store/pending_payloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace pelnor;

namespace {

// Parses the text, builds the payload, and dumps it again. Byte-for-byte equality then shows that
// reading loses nothing and writing adds nothing.
template <typename Payload>
std::string rewritten(const std::string &text)
{
    return Payload::fromJson(Json::parse(text)).toJson().dump();
}

// Picks the payload type for each kind. The switch names every kind, and the final return is
// reached only for a value outside them.
std::string rewritten(PendingActionKind kind, const std::string &text)
{
    switch (kind) {
    case PendingActionKind::setFlags:
        return rewritten<SetFlagsPayload>(text);
    case PendingActionKind::move:
        return rewritten<MovePayload>(text);
    case PendingActionKind::deleteMessages:
        return rewritten<DeleteMessagesPayload>(text);
    case PendingActionKind::append:
        return rewritten<AppendPayload>(text);
    case PendingActionKind::send:
        return rewritten<SendPayload>(text);
    case PendingActionKind::createFolder:
        return rewritten<CreateFolderPayload>(text);
    case PendingActionKind::renameFolder:
        return rewritten<RenameFolderPayload>(text);
    case PendingActionKind::deleteFolder:
        return rewritten<DeleteFolderPayload>(text);
    case PendingActionKind::emptyFolder:
        return rewritten<EmptyFolderPayload>(text);
    }
    return {};
}

// One queued action as stored: its kind and the exact JSON text the writers produce.
struct StoredForm {
    PendingActionKind kind;
    const char *text;
};

// Every form the writers store, as they store it.
const StoredForm kStoredForms[] = {
    // flag changes by uid, by row (waiting for a move), of a whole folder, and their rewrites
    {PendingActionKind::setFlags, R"({"folderId":3,"path":"INBOX","uids":[7,9],"add":["flagged"],"remove":[]})"},
    {PendingActionKind::setFlags, R"({"folderId":3,"path":"INBOX","uids":[7],"add":["seen"],"remove":[]})"},
    {PendingActionKind::setFlags, R"({"messageIds":[12,13],"add":[],"remove":["seen","flagged"]})"},
    {PendingActionKind::setFlags,
     R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40,"uidValidity":1700})"},
    {PendingActionKind::setFlags, R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":0})"},
    {PendingActionKind::setFlags,
     R"({"folderId":3,"path":"Archive/2026","uids":[5],"add":["answered"],"remove":[],"order":[4]})"},
    {PendingActionKind::setFlags, R"({"messageIds":[13],"add":["seen"],"remove":[],"order":[4]})"},
    {PendingActionKind::setFlags, R"({"messageIds":[12],"add":["seen"],"remove":[],"order":[2,0,0]})"},
    {PendingActionKind::setFlags,
     R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40,"uidValidity":1700,"order":[6],"exceptUids":[31,32]})"},
    {PendingActionKind::setFlags,
     R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40,"exceptUids":[31],"order":[6]})"},
    // moves, taken as they come and placed behind a queued folder creation
    {PendingActionKind::move,
     R"({"folderId":3,"path":"INBOX","items":[{"id":12,"uid":7},{"id":13,"uid":8}],"targetFolderId":5,"targetPath":"Archive"})"},
    {PendingActionKind::move,
     R"({"folderId":3,"path":"INBOX","items":[{"id":12,"uid":7}],"targetFolderId":5,"targetPath":"Archive","order":[2,0]})"},
    {PendingActionKind::deleteMessages, R"({"path":"INBOX","uids":[7,8]})"},
    {PendingActionKind::deleteMessages, R"({"path":"INBOX","uids":[7],"order":[3]})"},
    // draft copies, one replacing an earlier copy, and the Sent copy after a delivery
    {PendingActionKind::append, R"({"path":"Entwürfe","data":"RnJvbTogYUBleGFtcGxlLm9yZw0KDQpIaQ0K","flags":["draft","seen"]})"},
    {PendingActionKind::append,
     R"({"path":"Drafts","data":"SGk=","flags":["draft","seen"],"replaceUid":41,"replacePath":"INBOX.Drafts"})"},
    {PendingActionKind::append, R"({"path":"Sent","data":"","flags":["seen"]})"},
    {PendingActionKind::send, R"({"message":{"from":{"name":"Ann","address":"ann@example.org"},"subject":"Hi","to":[]}})"},
    {PendingActionKind::send, R"({"message":{"subject":"Hi"},"sentPath":"Sent"})"},
    {PendingActionKind::send, R"({"message":{"subject":"Hi"},"sentPath":"Sent","draftUid":41,"draftPath":"Drafts"})"},
    {PendingActionKind::send, R"({"message":{"subject":"Hi"},"draftUid":41,"draftPath":"Drafts"})"},
    {PendingActionKind::createFolder, R"({"path":"INBOX.Projects"})"},
    {PendingActionKind::renameFolder, R"({"from":"Projects","to":"Work \"2026\""})"},
    {PendingActionKind::deleteFolder, R"({"path":"Old"})"},
    {PendingActionKind::deleteFolder, R"({"path":"Old/Sub","order":[4,0,0]})"},
    {PendingActionKind::emptyFolder, R"({"folderId":9,"path":"Trash","maxUid":12,"uidValidity":55})"},
    {PendingActionKind::emptyFolder, R"({"folderId":9,"path":"Trash","maxUid":12})"},
    {PendingActionKind::emptyFolder, R"({"folderId":9,"path":"Trash","maxUid":12,"order":[5],"exceptUids":[3]})"},
    {PendingActionKind::emptyFolder, R"({"folderId":9,"path":"Trash","maxUid":12,"exceptUids":[3],"order":[5]})"},
};

} // namespace

TEST(PendingPayloads, StoredFormsComeBackByteForByte)
{
    // Equality of the text means key order is kept as stored. Compare the two "exceptUids"/"order"
    // orders in the list. Non-ASCII paths such as "Entwürfe" and escaped quotes also come back as
    // they were.
    for (const StoredForm &form : kStoredForms)
        EXPECT_EQ(rewritten(form.kind, form.text), form.text) << toString(form.kind).toStdString();
    // Every kind has a form above.
    for (PendingActionKind kind : kAllPendingActionKinds) {
        EXPECT_TRUE(std::any_of(std::begin(kStoredForms), std::end(kStoredForms),
                                [kind](const StoredForm &form) { return form.kind == kind; }))
            << toString(kind).toStdString();
    }
}

TEST(PendingPayloads, NewPayloadsTakeTheKindsOrderAndRewritesTheirs)
{
    // The fields are set in reverse order, yet the dump follows the kind's own key order:
    // folderId, path, all, add, remove, maxUid.
    SetFlagsPayload whole;
    whole.maxUid = 40;
    whole.remove = {};
    whole.add = {MailFlag::seen};
    whole.all = true;
    whole.path = QStringLiteral("INBOX");
    whole.folderId = 3;
    EXPECT_EQ(whole.toJson().dump(),
              R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40})");

    // Read back, what is set since follows the stored keys: in the order asked for, else the kind's.
    SetFlagsPayload kept = SetFlagsPayload::fromJson(whole.toJson());
    // These two keys were not in the stored JSON, so they are written in the kind's order, order
    // before exceptUids.
    kept.order = QueuePlace{6};
    kept.exceptUids = QList<qint64>{31};
    EXPECT_EQ(kept.toJson().dump(),
              R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40,"order":[6],"exceptUids":[31]})");
    // Adding the keys in this order puts exceptUids before order, as in the stored forms where
    // they appear that way.
    kept.keys.add("exceptUids");
    kept.keys.add("order");
    EXPECT_EQ(kept.toJson().dump(),
              R"({"folderId":3,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":40,"exceptUids":[31],"order":[6]})");

    AppendPayload draft;
    draft.replacePath = QStringLiteral("Drafts");
    draft.replaceUid = 41;
    draft.flags = {MailFlag::draft, MailFlag::seen};
    draft.data = QByteArrayLiteral("Hi");
    draft.path = QStringLiteral("Drafts");
    // The data bytes "Hi" are written as base64 "SGk=". The optional replace fields come last, in
    // the kind's order.
    EXPECT_EQ(draft.toJson().dump(),
              R"({"path":"Drafts","data":"SGk=","flags":["draft","seen"],"replaceUid":41,"replacePath":"Drafts"})");

    MovePayload move;
    move.targetPath = QStringLiteral("Archive");
    move.targetFolderId = 5;
    move.items = {MoveItem{12, 7}};
    move.path = QStringLiteral("INBOX");
    move.folderId = 3;
    move.order = QueuePlace{2, 0};
    // The payload inside the action wrapper is the same JSON as the move's own toJson, including
    // its queue place [2,0].
    EXPECT_EQ(pendingActionOf(QStringLiteral("acc"), move).payload.dump(),
              R"({"folderId":3,"path":"INBOX","items":[{"id":12,"uid":7}],"targetFolderId":5,"targetPath":"Archive","order":[2,0]})");
}

TEST(PendingPayloads, ShapesAKindCannotRunWithAreRefused)
{
    // Each form lacks a field the kind needs, or holds it in the wrong JSON type. Examples are a
    // move with no target, an item with no uid, a uid given as text, data that is not base64, and
    // an array where an object belongs.
    const StoredForm broken[] = {
        {PendingActionKind::move, R"({"path":"INBOX","items":[{"id":12,"uid":7}]})"},
        {PendingActionKind::move, R"({"path":"INBOX","items":[{"id":12}],"targetPath":"Archive"})"},
        {PendingActionKind::move, R"({"path":"INBOX","items":{"id":12,"uid":7},"targetPath":"Archive"})"},
        {PendingActionKind::deleteMessages, R"({"path":"INBOX","uids":["7"]})"},
        {PendingActionKind::deleteMessages, R"({"uids":[7]})"},
        {PendingActionKind::append, R"({"path":"Drafts","data":"not base64!","flags":[]})"},
        {PendingActionKind::append, R"({"path":"Drafts","data":"SGk=","replacePath":7})"},
        {PendingActionKind::send, R"({"message":"Hi"})"},
        {PendingActionKind::send, R"({"sentPath":"Sent"})"},
        {PendingActionKind::createFolder, R"({"path":5})"},
        {PendingActionKind::renameFolder, R"({"from":"Projects"})"},
        {PendingActionKind::deleteFolder, R"({"path":null})"},
        {PendingActionKind::setFlags, R"({"folderId":3,"path":"INBOX","uids":[7],"add":"seen","remove":[]})"},
        {PendingActionKind::setFlags, R"({"messageIds":[12,"13"],"add":[],"remove":[]})"},
        {PendingActionKind::emptyFolder, R"({"folderId":9,"path":"Trash","maxUid":"12"})"},
        {PendingActionKind::emptyFolder, R"(["Trash"])"},
    };
    // Refusal is a PayloadError from fromJson, not a payload with empty fields.
    for (const StoredForm &form : broken)
        EXPECT_THROW(rewritten(form.kind, form.text), PayloadError) << form.text;
}

TEST(PendingPayloads, WhatAnActionCanDoWithoutIsPassedOver)
{
    // Unknown flags, a flag that is not text, an "all" that is not true, a place that is not one:
    // the action runs as if they were absent.
    const SetFlagsPayload flags = SetFlagsPayload::fromJson(Json::parse(
        R"({"path":"INBOX","all":"yes","uids":[7],"add":["seen",3,"$Junk"],"remove":[],"order":["x"]})"));
    // Only a JSON true sets "all"; the text "yes" counts as absent.
    EXPECT_FALSE(flags.all);
    // The number 3 and the unknown "$Junk" are dropped, keeping only the flag that is known.
    EXPECT_EQ(flags.add, QList<MailFlag>{MailFlag::seen});
    // ["x"] is no queue place, so order stays unset rather than failing the payload.
    EXPECT_FALSE(flags.order);

    const SendPayload send =
        SendPayload::fromJson(Json::parse(R"({"message":{},"sentPath":4,"draftUid":"41","draftPath":"Drafts"})"));
    // Optional fields of the wrong type are dropped one by one: sentPath 4 and draftUid "41" go,
    // while draftPath, well formed, stays.
    EXPECT_FALSE(send.sentPath);
    EXPECT_FALSE(send.draftUid);
    EXPECT_EQ(send.draftPath, QStringLiteral("Drafts"));

    // A payload of the wrong shape is no payload for readers that pass over such actions.
    PendingAction action;
    action.kind = PendingActionKind::renameFolder;
    action.payload = Json::parse(R"({"from":"Projects"})");
    // payloadOf gives an empty result instead of throwing when "to" is missing.
    EXPECT_FALSE(payloadOf<RenameFolderPayload>(action));
    // CreateFolderPayload gives nothing either, as this payload has no "path" for it.
    EXPECT_FALSE(payloadOf<CreateFolderPayload>(action));
    action.payload = Json::parse(R"({"from":"Projects","to":"Work"})");
    // Once the payload has both names, the same action yields a payload.
    EXPECT_EQ(payloadOf<RenameFolderPayload>(action)->to, QStringLiteral("Work"));
}
