#!/usr/bin/python3
"""Fills the demo mailbox on the loopback Dovecot with a few hundred varied messages.

    demo_mail.py HOST PORT CA_FILE USER ADDRESS      (the password on stdin)

Plain and HTML mail, inline pictures and attachments, threads, several languages, unread and
flagged messages, and mail in Sent, Drafts, Archive, Trash, Spam and a few folders of the user's
own. Everything is made up here; the same seed gives the same mailbox.
"""

import email.utils
import imaplib
import random
import ssl
import struct
import sys
import threading
import time
import zlib
from email.message import EmailMessage
from email.headerregistry import Address

SENDERS = [
    ("Lena Hoffmann", "lena.hoffmann@example.de", "de"),
    ("Jonas Becker", "jonas@beispiel.de", "de"),
    ("Мария Иванова", "maria@example.ru", "ru"),
    ("Дмитрий Соколов", "d.sokolov@example.ru", "ru"),
    ("王伟", "wangwei@example.cn", "zh"),
    ("李娜", "lina@example.cn", "zh"),
    ("Emily Carter", "emily.carter@example.com", "en"),
    ("Sam O'Neill", "sam@example.org", "en"),
    ("Priya Raman", "priya@example.in", "en"),
    ("Camille Dubois", "camille@exemple.fr", "fr"),
    ("Lucas Martin", "lucas.martin@exemple.fr", "fr"),
    ("GitLab", "noreply@gitlab.example.com", "en"),
    ("Bahn Reisezentrum", "service@reise.example.de", "de"),
    ("Weekly Rust", "newsletter@rust.example.org", "en"),
]

SUBJECTS = {
    "de": ["Treffen am Donnerstag", "Rechnung für November", "Fotos vom Wochenende",
           "Kurze Frage zum Entwurf", "Ihre Reservierung", "Protokoll der Sitzung",
           "Geburtstag von Oma", "Neue Version der Präsentation"],
    "ru": ["Встреча в пятницу", "Отчёт за квартал", "Фотографии из отпуска",
           "Вопрос по договору", "Планы на выходные", "Новая версия макета"],
    "zh": ["周五的会议", "季度报告", "旅行照片", "关于合同的问题", "周末计划", "新版设计稿"],
    "en": ["Lunch next week?", "Quarterly report draft", "Photos from the hike",
           "Quick question about the invoice", "Your order has shipped", "Release notes 2.4",
           "Design review notes", "Conference travel plans", "Welcome to the team!",
           "Reminder: dentist appointment"],
    "fr": ["Réunion de lundi", "Facture de décembre", "Photos du mariage",
           "Question rapide", "Vacances d'été"],
}

BODIES = {
    "de": "Hallo,\n\nanbei die Unterlagen, um die du gebeten hast. Sag mir bitte Bescheid, ob "
          "alles passt – wir können gern am Donnerstag noch einmal telefonieren.\n\nViele Grüße",
    "ru": "Привет!\n\nОтправляю материалы, о которых мы говорили. Посмотри, пожалуйста, "
          "когда будет время, и напиши, если что-то нужно поправить.\n\nСпасибо!",
    "zh": "你好，\n\n附件是我们上次讨论的资料。请有空的时候看一下，如果有需要修改的地方告诉我。"
          "\n\n谢谢！",
    "en": "Hi,\n\nHere are the notes we talked about. Have a look when you get a chance and "
          "let me know if anything needs changing before Friday.\n\nThanks!",
    "fr": "Bonjour,\n\nVoici les documents dont nous avons parlé. Dis-moi si quelque chose "
          "doit être modifié avant vendredi.\n\nÀ bientôt",
}

ME_NAME = "Demo User"


def png(width, height, colour, stripe):
    """A small striped picture, written without any library."""
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row += bytes(stripe if (x // 8 + y // 8) % 2 else colour)
        rows += bytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


class Mailbox:
    def __init__(self, rng, me):
        self.rng = rng
        self.me = me
        self.now = time.time()
        self.counter = 0

    def message_id(self):
        self.counter += 1
        return "<demo-%d-%d@pelnor.example>" % (self.counter, self.rng.randrange(10 ** 8))

    def build(self, sender, subject, lang, when, html=False, picture=False, attachment=None,
              reply_to=None, to_me=True):
        msg = EmailMessage()
        name, addr, _ = sender
        if to_me:
            msg["From"] = email.utils.formataddr((name, addr))
            msg["To"] = email.utils.formataddr((ME_NAME, self.me))
        else:
            msg["From"] = email.utils.formataddr((ME_NAME, self.me))
            msg["To"] = email.utils.formataddr((name, addr))
        msg["Subject"] = subject
        msg["Date"] = email.utils.formatdate(when, localtime=True)
        mid = self.message_id()
        msg["Message-ID"] = mid
        if reply_to:
            msg["In-Reply-To"] = reply_to[-1]
            msg["References"] = " ".join(reply_to)
        text = BODIES[lang]
        msg.set_content(text)
        if html:
            paragraphs = "".join("<p>%s</p>" % p.replace("\n", "<br>") for p in text.split("\n\n"))
            picture_html = ""
            if picture:
                picture_html = '<p><img src="cid:chart@pelnor.example" alt="chart" width="240"></p>'
            msg.add_alternative(
                '<html><body style="font-family: sans-serif">'
                '<h2 style="color:#087266">%s</h2>%s%s'
                '<p style="color:#4B5E6B;font-size:12px">%s &middot; '
                '<a href="https://example.org/">example.org</a></p></body></html>'
                % (subject, paragraphs, picture_html, name), subtype="html")
            if picture:
                html_part = msg.get_payload()[-1]
                html_part.add_related(png(240, 120, (70, 224, 204), (31, 84, 112)), "image", "png",
                                      cid="<chart@pelnor.example>")
        if attachment == "picture":
            msg.add_attachment(png(320, 200, (255, 138, 61), (244, 247, 248)), maintype="image",
                               subtype="png", filename="photo-%d.png" % self.counter)
        elif attachment == "table":
            rows = "\n".join("%d;%s;%d" % (i, self.rng.choice(["Alpha", "Beta", "Gamma"]),
                                           self.rng.randrange(1000)) for i in range(40))
            msg.add_attachment(("id;name;amount\n" + rows + "\n").encode(), maintype="text",
                               subtype="csv", filename="figures.csv")
        elif attachment == "document":
            msg.add_attachment(("%s\n\n%s\n" % (subject, text * 20)).encode("utf-8"),
                               maintype="text", subtype="plain", filename="notes.txt")
        return mid, msg

    def when(self, max_days):
        # Denser towards today, as a real mailbox.
        return self.now - (self.rng.random() ** 2) * max_days * 86400


FOLDERS = ["Sent", "Drafts", "Trash", "Junk", "Archive", "Projects", "Projects/Website", "Travel",
           "Newsletters"]


def compose(rng, me):
    box = Mailbox(rng, me)

    messages = []  # (folder, flags, date, message)

    def add(folder, flags, when, msg):
        messages.append((folder, flags, when, msg))

    def inbox_flags(when):
        age_days = (box.now - when) / 86400
        flags = []
        if age_days > 2 or rng.random() < 0.3:
            flags.append("\\Seen")
        if rng.random() < 0.08:
            flags.append("\\Flagged")
        return flags

    # The inbox: a mix of everything.
    for _ in range(170):
        sender = rng.choice(SENDERS)
        lang = sender[2]
        when = box.when(60)
        kind = rng.random()
        _, msg = box.build(sender, rng.choice(SUBJECTS[lang]), lang, when,
                           html=kind < 0.45, picture=kind < 0.12,
                           attachment=rng.choice([None, None, None, None, "picture", "table",
                                                  "document"]))
        add("INBOX", inbox_flags(when), when, msg)

    # Threads, with my replies in Sent.
    for _ in range(14):
        sender = rng.choice(SENDERS[:11])
        lang = sender[2]
        subject = rng.choice(SUBJECTS[lang])
        when = box.when(30)
        refs = []
        for step in range(rng.randrange(3, 7)):
            mine = step % 2 == 1
            mid, msg = box.build(sender, subject if step == 0 else "Re: " + subject, lang, when,
                                 html=step % 3 == 0, reply_to=refs or None, to_me=not mine)
            refs = refs + [mid]
            if mine:
                add("Sent", ["\\Seen"], when, msg)
            else:
                add("INBOX", inbox_flags(when), when, msg)
            when = min(when + rng.randrange(600, 20000), box.now - 60)

    for _ in range(40):
        sender = rng.choice(SENDERS)
        when = box.when(400)
        _, msg = box.build(sender, rng.choice(SUBJECTS[sender[2]]), sender[2], when,
                           html=rng.random() < 0.4, attachment=rng.choice([None, "document"]))
        add("Archive", ["\\Seen"] + (["\\Flagged"] if rng.random() < 0.1 else []), when, msg)

    for _ in range(15):
        sender = rng.choice(SENDERS)
        when = box.when(20)
        _, msg = box.build(sender, rng.choice(SUBJECTS[sender[2]]), sender[2], when)
        add("Trash", ["\\Seen"], when, msg)

    for subject in ["You have WON a prize!!!", "Cheap watches", "Urgent: verify your account",
                    "Вы выиграли iPhone", "Investment opportunity", "恭喜您中奖了",
                    "Re: your invoice", "Hot deals today only", "Gewinnbenachrichtigung",
                    "Claim your reward"]:
        when = box.when(14)
        _, msg = box.build(("Prize Team", "winner@spam.example.net", "en"), subject, "en", when,
                           html=True)
        add("Junk", [], when, msg)

    for lang, subject in [("en", "Notes for the retro"), ("de", "Entwurf: Einladung"),
                          ("ru", "Черновик письма")]:
        when = box.when(5)
        _, msg = box.build(rng.choice(SENDERS[:10]), subject, lang, when, to_me=False)
        add("Drafts", ["\\Seen", "\\Draft"], when, msg)

    for folder, count in [("Projects", 20), ("Projects/Website", 10), ("Travel", 8),
                          ("Newsletters", 20)]:
        for _ in range(count):
            sender = SENDERS[13] if folder == "Newsletters" else rng.choice(SENDERS)
            when = box.when(90)
            _, msg = box.build(sender, rng.choice(SUBJECTS[sender[2]]), sender[2], when,
                               html=folder == "Newsletters" or rng.random() < 0.3,
                               picture=folder == "Newsletters" and rng.random() < 0.5,
                               attachment="picture" if folder == "Travel" else None)
            add(folder, ["\\Seen"] if rng.random() < 0.7 else [], when, msg)

    # Oldest first, so the server's order roughly follows the dates.
    messages.sort(key=lambda m: m[2])
    return messages


def append_all(connect, messages, failures):
    try:
        append_each(connect, messages)
    except Exception as error:  # reported by main, which fails the run
        failures.append(error)


def append_each(connect, messages):
    imap = connect()
    for folder, flags, when, msg in messages:
        status, detail = imap.append(folder, "(%s)" % " ".join(flags) if flags else None,
                                     imaplib.Time2Internaldate(when), msg.as_bytes())
        if status != "OK":
            raise RuntimeError("APPEND to %s failed: %r" % (folder, detail))
    imap.logout()


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    host, port, ca_file, user, address = sys.argv[1:]
    password = sys.stdin.readline().rstrip("\n")
    context = ssl.create_default_context(cafile=ca_file)

    def connect():
        imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
        imap.login(user, password)
        return imap

    imap = connect()
    for folder in FOLDERS:
        imap.create(folder)
    imap.logout()
    messages = compose(random.Random(2026), address)
    # A few connections at once: the server writes every message to disk on its own.
    failures = []
    workers = [threading.Thread(target=append_all, args=(connect, messages[i::4], failures))
               for i in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if failures:
        sys.exit("demo_mail: %s" % failures[0])
    print("demo mailbox: %d messages" % len(messages))


if __name__ == "__main__":
    main()
