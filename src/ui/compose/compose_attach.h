#pragma once
// Adds the signature menu, the attachment chips with Attach file and dropping, and pictures
// (picked and pasted) to a compose screen.

namespace pelnor {

class AttachmentBar;
class ComposeScreen;
class SignatureMenu;

void installComposeAttachments(ComposeScreen &screen);

// The parts added to the screen (null before installComposeAttachments).
AttachmentBar *attachmentBarOf(const ComposeScreen &screen);
SignatureMenu *signatureMenuOf(const ComposeScreen &screen);

// Insert picture: the picture dialog, each readable picture into the body.
void pickComposeImages(ComposeScreen &screen);

} // namespace pelnor
