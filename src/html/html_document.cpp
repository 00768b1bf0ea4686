/*
 * Turns untrusted HTML text into an HtmlDocument tree and builds new nodes for it. parse() hands
 * gumbo a ParseArena, which serves every parser allocation, counts the bytes in use and checks a
 * deadline, and longjmps out through runParser when a budget runs out. The finished gumbo tree is
 * then copied into HtmlNode objects owned by the document, with all strings copied out. After that
 * the arena is destroyed with everything gumbo built. Nodes live in a deque, so pointers to them
 * stay valid as more are made.
 */
#include "html/html_document.h"

#include "html/html_parse_guard.h"
#include "html/html_selector.h"

#include <gumbo.h>

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace pelnor {

namespace {

// The parser's memory. Small blocks come from size classes carved out of large chunks and are
// reused once freed; large blocks are linked into a list. So the whole parse is freed in one
// sweep (no recursive tree destruction, no free per node), and the parse can be abandoned at any
// point: when it exceeds its memory or time budget, the allocator jumps back out of the parser.
struct ParseArena
{
    static constexpr size_t kAlign = alignof(std::max_align_t);
    // Class c serves blocks of 16 << c bytes; anything above kLargest (4096) is a large block.
    static constexpr int kClasses = 9;                  // 16, 32, ... 4096 bytes
    static constexpr size_t kLargest = size_t(16) << (kClasses - 1);
    static constexpr size_t kChunkSize = 256 * 1024;

    struct alignas(std::max_align_t) Header
    {
        size_t size;       // usable bytes
        Header *previous;  // large blocks only
        Header *next;      // large blocks; the free list of small ones
    };
    // Keeps `h + 1`, the address handed to the parser, as aligned as the header itself.
    static_assert(sizeof(Header) % kAlign == 0);

    std::vector<void *> chunks;
    char *bump = nullptr;
    size_t bumpLeft = 0;
    Header *freeLists[kClasses] = {};
    Header *large = nullptr;

    // Bytes handed out, counted by class size for small blocks; headers and unused chunk tails are
    // not counted.
    size_t live = 0;
    size_t memoryLimit = 0;
    std::chrono::steady_clock::time_point deadline;
    unsigned callsSinceClockCheck = 0;
    const char *failure = nullptr;
    // Set by runParser's setjmp; abandon() returns there.
    std::jmp_buf escape;

    // Frees the whole parse whether it finished or was abandoned, without walking gumbo's tree.
    ~ParseArena()
    {
        for (void *chunk : chunks)
            std::free(chunk);
        while (large) {
            Header *h = large;
            large = h->next;
            std::free(h);
        }
    }

    [[noreturn]] void abandon(const char *why)
    {
        failure = why;
        std::longjmp(escape, 1);
    }

    // The smallest class whose size is at least `size`: 16 gives 0, 17 gives 1 (32 bytes), 100
    // gives 3 (128 bytes); 0 gives 0.
    static int sizeClass(size_t size)
    {
        int c = 0;
        for (size_t s = 16; s < size; s <<= 1)
            ++c;
        return c;
    }

    void *take(size_t size)
    {
        // A large block gets its own malloc and joins the doubly linked list, so give() can unlink
        // it directly.
        if (size > kLargest) {
            auto *h = static_cast<Header *>(std::malloc(sizeof(Header) + size));
            if (!h)
                abandon("Out of memory while parsing the HTML");
            h->size = size;
            h->previous = nullptr;
            h->next = large;
            if (large)
                large->previous = h;
            large = h;
            live += size;
            return h + 1;
        }
        const int c = sizeClass(size);
        const size_t classSize = size_t(16) << c;
        // Counted before reuse or carving, so a reused block counts again just as a fresh one
        // does.
        live += classSize;
        if (Header *h = freeLists[c]) {
            freeLists[c] = h->next;
            return h + 1;
        }
        const size_t need = sizeof(Header) + classSize;
        // The rest of the current chunk is left unused when the block does not fit; a chunk always
        // holds the largest small block.
        if (bumpLeft < need) {
            bump = static_cast<char *>(std::malloc(kChunkSize));
            if (!bump)
                abandon("Out of memory while parsing the HTML");
            chunks.push_back(bump);
            bumpLeft = kChunkSize;
        }
        auto *h = reinterpret_cast<Header *>(bump);
        bump += need;
        bumpLeft -= need;
        h->size = classSize;
        return h + 1;
    }

    void give(void *ptr)
    {
        Header *h = static_cast<Header *>(ptr) - 1;
        live -= h->size;
        // Only large blocks are bigger than kLargest, so the stored size tells the two kinds
        // apart.
        if (h->size > kLargest) {
            if (h->previous)
                h->previous->next = h->next;
            else
                large = h->next;
            if (h->next)
                h->next->previous = h->previous;
            std::free(h);
            return;
        }
        const int c = sizeClass(h->size);
        // A freed small block goes on the front of its class's free list; the memory stays in its
        // chunk until the arena is destroyed.
        h->next = freeLists[c];
        freeLists[c] = h;
    }

    static void *allocate(void *userdata, size_t size)
    {
        auto *arena = static_cast<ParseArena *>(userdata);
        void *p = arena->take(size);
        // Checked after every allocation, so the limit can be exceeded by at most one block before
        // the parse is abandoned.
        if (arena->live > arena->memoryLimit)
            arena->abandon("The HTML needs too much memory to parse");
        // The clock is read only once every 4096 allocations, which keeps the time check cheap; a
        // deadline is noticed only at such a call.
        if (++arena->callsSinceClockCheck >= 4096) {
            arena->callsSinceClockCheck = 0;
            if (std::chrono::steady_clock::now() > arena->deadline)
                arena->abandon("The HTML takes too long to parse");
        }
        return p;
    }

    static void deallocate(void *userdata, void *ptr)
    {
        if (ptr)
            static_cast<ParseArena *>(userdata)->give(ptr);
    }
};

// Kept apart from any object with a destructor: the allocator may longjmp back to here.
GumboOutput *runParser(ParseArena *arena, const GumboOptions *options, const char *data, size_t size)
{
    // Returns nullptr when the arena abandons the parse; the jump skips every frame of the parser.
    if (setjmp(arena->escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(options, data, size);
}

// Tag names indexed by GumboTag value, built once on first use so elements share their name
// strings.
const std::vector<QString> &knownTagNames()
{
    static const std::vector<QString> names = [] {
        std::vector<QString> v;
        for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t)
            v.push_back(QString::fromLatin1(gumbo_normalized_tagname(GumboTag(t))));
        return v;
    }();
    return names;
}

// Only A to Z are lowered: "FooBar" becomes "foobar", and other characters stay as they are.
QString lowerAscii(const char *data, size_t size)
{
    QString s = QString::fromUtf8(data, qsizetype(size));
    for (QChar &c : s) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return s;
}

HtmlNode::Namespace toNamespace(GumboNamespaceEnum ns)
{
    switch (ns) {
    case GUMBO_NAMESPACE_SVG: return HtmlNode::Namespace::Svg;
    case GUMBO_NAMESPACE_MATHML: return HtmlNode::Namespace::MathMl;
    default: return HtmlNode::Namespace::Html;
    }
}

// Picks the name in this order: an SVG name with its case restored ("foreignObject"), then the
// known tag's name, then the lower-cased source text of an unknown tag; an empty string when there
// is none.
QString elementName(const GumboElement &element)
{
    GumboStringPiece original = element.original_tag;
    // Narrows `original` from the whole source of the tag to just its name.
    gumbo_tag_from_original_text(&original);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.data) {
        if (const char *svg = gumbo_normalize_svg_tagname(&original))
            return QString::fromLatin1(svg);
    }
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag < GUMBO_TAG_LAST)
        return knownTagNames()[size_t(element.tag)];
    if (original.data && original.length > 0)
        return lowerAscii(original.data, original.length);
    return QString();
}

// Gives foreign attributes their prefix; a bare "xmlns" keeps its own name.
QString attributeName(const GumboAttribute &a)
{
    const QString name = QString::fromUtf8(a.name);
    switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return QStringLiteral("xlink:") + name;
    case GUMBO_ATTR_NAMESPACE_XML: return QStringLiteral("xml:") + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return name == u"xmlns" ? name : QStringLiteral("xmlns:") + name;
    default: return name;
    }
}

} // namespace

HtmlDocument::HtmlDocument()
{
    // Every document starts with its document node as the root.
    m_root = make(HtmlNode::Type::Document, QString(), HtmlNode::Namespace::Html);
}

HtmlDocument::~HtmlDocument() = default;

HtmlNode *HtmlDocument::make(HtmlNode::Type type, QString name, HtmlNode::Namespace ns)
{
    // emplace_back on a deque leaves existing elements in place, so node pointers held elsewhere
    // stay valid.
    return &m_nodes.emplace_back(HtmlNode::Key(), this, type, std::move(name), ns);
}

HtmlNode *HtmlDocument::createElement(const QString &tagName, HtmlNode::Namespace ns)
{
    // Only HTML names are lower-cased; SVG and MathML names keep the case they were given.
    return make(HtmlNode::Type::Element, ns == HtmlNode::Namespace::Html ? tagName.toLower() : tagName, ns);
}

HtmlNode *HtmlDocument::createText(const QString &text)
{
    HtmlNode *n = make(HtmlNode::Type::Text, QString(), HtmlNode::Namespace::Html);
    n->m_data = text;
    return n;
}

HtmlNode *HtmlDocument::createComment(const QString &text)
{
    HtmlNode *n = make(HtmlNode::Type::Comment, QString(), HtmlNode::Namespace::Html);
    n->m_data = text;
    return n;
}

HtmlNode *HtmlDocument::createDoctype(const QString &name)
{
    HtmlNode *n = make(HtmlNode::Type::Doctype, QString(), HtmlNode::Namespace::Html);
    n->m_data = name;
    return n;
}

HtmlNode *HtmlDocument::documentElement() const
{
    // The first HTML-namespace html element directly under the document node, or null.
    for (HtmlNode *c = m_root->firstChild(); c; c = c->nextSibling()) {
        if (c->hasTag(u"html"))
            return c;
    }
    return nullptr;
}

HtmlNode *HtmlDocument::head() const
{
    HtmlNode *html = documentElement();
    // Only direct children of the html element are searched; without one the result is null.
    for (HtmlNode *c = html ? html->firstChild() : nullptr; c; c = c->nextSibling()) {
        if (c->hasTag(u"head"))
            return c;
    }
    return nullptr;
}

HtmlNode *HtmlDocument::body() const
{
    HtmlNode *html = documentElement();
    for (HtmlNode *c = html ? html->firstChild() : nullptr; c; c = c->nextSibling()) {
        if (c->hasTag(u"body"))
            return c;
    }
    return nullptr;
}

std::vector<HtmlNode *> HtmlDocument::querySelectorAll(const HtmlSelector &selector) const
{
    return m_root->querySelectorAll(selector);
}

HtmlNode *HtmlDocument::querySelector(const HtmlSelector &selector) const
{
    return m_root->querySelector(selector);
}

QString HtmlDocument::toHtml() const
{
    return m_root->innerHtml();
}

std::unique_ptr<HtmlDocument> HtmlDocument::parse(QStringView html, const HtmlParseLimits &limits)
{
    // Runs on the text before any parsing or memory is spent.
    checkHtmlStructure(html, limits);

    const QByteArray utf8 = html.toUtf8();
    ParseArena arena;
    // With the defaults, 1 MiB of input (as UTF-8) may use 32 MiB + 64 MiB = 96 MiB of parser
    // memory.
    arena.memoryLimit = size_t(limits.memoryBase + limits.memoryPerInputByte * double(utf8.size()));
    // With the defaults, 1 MiB of input gets 1000 + 1000 = 2000 ms; the per-megabyte part is
    // rounded down.
    const auto budget = std::chrono::milliseconds(
        limits.millisecondsBase
        + qint64(limits.millisecondsPerMegabyte * double(utf8.size()) / (1024.0 * 1024.0)));
    arena.deadline = std::chrono::steady_clock::now() + budget;

    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::deallocate;
    options.userdata = &arena;
    // Parse errors are not recorded, so they cost no arena memory.
    options.max_errors = 0;

    GumboOutput *output = runParser(&arena, &options, utf8.constData(), size_t(utf8.size()));
    // The arena's reason when it abandoned the parse, otherwise a general message.
    if (!output)
        throw HtmlParseError(arena.failure ? arena.failure : "The HTML could not be parsed");

    auto doc = std::make_unique<HtmlDocument>();
    HtmlNode *root = doc->m_root;
    const GumboDocument &source = output->document->v.document;
    if (source.has_doctype)
        root->appendChild(doc->createDoctype(QString::fromUtf8(source.name)));

    // Copy the tree without recursion: each entry is a source node and the copy's parent.
    std::vector<std::pair<const GumboNode *, HtmlNode *>> pending;
    auto pushChildren = [&](const GumboVector &children, HtmlNode *parent) {
        // Children are pushed last to first so the first child is popped first. For children a, b,
        // c: a is popped, and its own children go on top and are copied before b, so every parent
        // receives its children in source order.
        for (unsigned i = children.length; i-- > 0;)
            pending.emplace_back(static_cast<const GumboNode *>(children.data[i]), parent);
    };
    pushChildren(source.children, root);
    QHash<QByteArray, QString> attributeNames;
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        // A template's contents are copied as ordinary children of the element.
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &e = node->v.element;
            HtmlNode *element = doc->make(HtmlNode::Type::Element, elementName(e),
                                          toNamespace(e.tag_namespace));
            element->m_attributes.reserve(e.attributes.length);
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
                QString name;
                if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE) {
                    // A lookup key that points into arena memory without copying it.
                    const QByteArray key = QByteArray::fromRawData(a->name, qsizetype(std::strlen(a->name)));
                    auto it = attributeNames.constFind(key);
                    if (it == attributeNames.constEnd())
                        it = attributeNames.insert(QByteArray(a->name), attributeName(*a));
                    name = *it;
                } else {
                    name = attributeName(*a);
                }
                element->m_attributes.push_back({std::move(name), QString::fromUtf8(a->value)});
            }
            parent->appendChild(element);
            pushChildren(e.children, element);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        // CDATA and whitespace nodes both become plain text nodes.
        case GUMBO_NODE_WHITESPACE:
            parent->appendChild(doc->createText(QString::fromUtf8(node->v.text.text)));
            break;
        case GUMBO_NODE_COMMENT:
            parent->appendChild(doc->createComment(QString::fromUtf8(node->v.text.text)));
            break;
        // The document node appears only as the root, which was handled before the loop.
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    // The arena frees the parser's output when it goes out of scope.
    return doc;
}

} // namespace pelnor
