/*
 * Reads and changes single values in the bytes of an INI file without parsing it into a model.
 * Both value() and withValue() go through find(), which walks the logical lines given by
 * nextLine() and keeps byte offsets of the wanted entry and section. For reading, the bytes after
 * the equals sign pass through unescapedText() and then untyped(). For writing, encoded() does the
 * reverse and the result is spliced into a copy at those offsets. The offsets hold only for the
 * exact bytes that were scanned, so a changed file must be scanned again.
 */
#include "IniFile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <array>

namespace platform::ini {

namespace {

// The syntax below follows QSettings' reading and writing of INI files: the
// same logical lines, escapes and quoting, so that both read every file alike.

const QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

// Line breaks count as blank here, which lets nextLine() step over the break that ended the line
// before. Values are trimmed of spaces and tabs only.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Just these characters can change the state of nextLine(); it passes over the rest at once.
bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that isHexDigit() accepts. Setting bit 0x20 makes a letter lower case: 'B'
// (0x42) becomes 'b' (0x62), and 'b' - 'a' + 10 gives 11. Octal digits go through here as well.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// One logical line: an entry or a section header, perhaps over several lines
// of the file (a quoted value, a line ended by a backslash). Comments and
// blank lines lie between logical lines.
struct Line {
    // Offsets into the whole file, `end` being one past the last byte. The line break or the ';'
    // that ended the line is not included.
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1; // the first equals sign outside quotes, if any
};

// The logical line from `position` on, moving `position` past it; false at
// the end of the file.
bool nextLine(QByteArrayView data, qsizetype &position, Line &line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = position;
    while (line.start < size && isBlank(data[line.start]))
        ++line.start;

    // Quotes and escapes are followed across line breaks, so a break inside quotes is part of the
    // value. An unclosed quote therefore runs on to the end of the file.
    qsizetype i = line.start;
    for (bool ended = false; i < size && !ended;) {
        const char ch = data[i++];
        if (!isSpecial(ch))
            continue;
        if (ch == '=') {
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                // The break is left unread, so `end` excludes it and the next call skips it as a
                // blank.
                --i;
                ended = true;
            }
        } else if (ch == '\\') {
            if (i < size) {
                // The character after a backslash is taken unseen: an escaped quote does not
                // toggle `inQuotes`, and an escaped line break does not end the line. A
                // two-character break counts as one, or its second half would end the line.
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == line.start + 1) { // ';' opening a comment line
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            while (i < size && isBlank(data[i]))
                ++i;
            // The logical line starts afresh after the comment and the blanks behind it. When the
            // comment reaches the end of the file, start and end are equal and the function
            // returns false.
            line.start = i;
        } else if (!inQuotes) { // ';' opening a comment after an entry
            // The ';' is handed back, so that the next call finds it first on its line and skips
            // the comment. For "a=1 ; note" this line is "a=1 ", with its trailing blank.
            --i;
            ended = true;
        }
    }
    position = i;
    line.end = i;
    return line.end > line.start;
}

// A section or key name: %XX and %UXXXX escapes, and a backslash for '/'.
QString unescapedName(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    const qsizetype size = decoded.size();
    QString name;
    for (qsizetype i = 0; i < size;) {
        const QChar ch = decoded[i];
        if (ch == u'\\') {
            name += u'/';
            ++i;
            continue;
        }
        // A '%' as the last character stands for itself; the test also keeps the look at the next
        // character within the text.
        if (ch != u'%' || i == size - 1) {
            name += ch;
            ++i;
            continue;
        }
        const bool wide = decoded[i + 1] == u'U';
        const qsizetype first = wide ? i + 2 : i + 1;
        const qsizetype digits = wide ? 4 : 2;
        bool ok = false;
        // Too few characters left leave `ok` false, as digits that do not parse do. The '%' is
        // then kept and the characters after it are read as ordinary ones. "%20" gives a space and
        // "%U20AC" the character U+20AC.
        const ushort code = first + digits > size ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            name += u'%';
            ++i;
            continue;
        }
        name += QChar(code);
        i = first + digits;
    }
    return name;
}

// The inverse of unescapedName(). It works on UTF-16 units, so a character outside the basic plane
// becomes two %U escapes. '%' and a real backslash are escaped too, as "%25" and "%5C"; otherwise
// they would read back as an escape and as '/'.
QByteArray escapedName(const QString &name)
{
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    QByteArray bytes;
    for (const QChar qch : name) {
        const char16_t ch = qch.unicode();
        if (ch == '/') {
            bytes += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            bytes += static_cast<char>(ch);
        } else {
            bytes += ch <= 0xFF ? "%" : "%U";
            // Two digits up to 0xFF, else four, the highest first: 0x20AC is shifted by 12, 8, 4
            // and 0 and gives "20AC".
            for (int shift = ch <= 0xFF ? 4 : 12; shift >= 0; shift -= 4)
                bytes += kHex.at((ch >> shift) & 0xF);
        }
    }
    return bytes;
}

// `header` must begin with '[', as find() checks: that is the byte sliced off. Without a closing
// bracket the name runs to the end of the line.
QString sectionName(QByteArrayView header)
{
    qsizetype close = header.indexOf(']');
    if (close < 0)
        close = header.size();
    const QByteArrayView name = header.first(close).sliced(1).trimmed();
    // [General] is the written form of the empty section, so its entries and those before the
    // first header belong together. A section really called General is written with a percent
    // sign, which is dropped below.
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1));
    return unescapedName(name);
}

QByteArray sectionHeader(const QString &section)
{
    const QByteArray name = escapedName(section);
    if (name.isEmpty())
        return "[General]";
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%General]";
    return '[' + name + ']';
}

// `limit` protects the front of the text: blanks that came from an escape are content and must
// survive.
void chopTrailingBlanks(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// The raw value as text, or nothing when unquoted commas make it a list.
std::optional<QString> unescapedText(QByteArrayView raw)
{
    static constexpr std::array<std::array<char, 2>, 11> kEscapes{{{'a', '\a'},
                                                                   {'b', '\b'},
                                                                   {'f', '\f'},
                                                                   {'n', '\n'},
                                                                   {'r', '\r'},
                                                                   {'t', '\t'},
                                                                   {'v', '\v'},
                                                                   {'"', '"'},
                                                                   {'?', '?'},
                                                                   {'\'', '\''},
                                                                   {'\\', '\\'}}};
    const qsizetype size = raw.size();
    QString text;
    // The decoder keeps its state between the runs of plain bytes passed to it below.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0;
    while (i < size) {
        const char ch = raw[i];
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks after a closing quote are dropped and text behind them is joined on: `"a" b`
            // reads as "ab".
            if (!inQuotes)
                skipBlanks();
            chopLimit = text.size();
            continue;
        }
        if (ch == ',' && !inQuotes)
            return std::nullopt;
        if (ch != '\\') {
            // The run takes its first byte whatever it is, so a comma inside quotes is consumed
            // and the loop moves on. Bytes of a multi-byte UTF-8 character never equal one of the
            // three stop characters.
            qsizetype j = i + 1;
            while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            text += fromUtf8(raw.sliced(i, j - i));
            i = j;
            continue;
        }
        if (++i >= size)
            return text; // a backslash last: nothing is chopped
        const char escaped = raw[i++];
        bool simple = false;
        for (const auto &[letter, meaning] : kEscapes) {
            if (escaped == letter) {
                text += QLatin1Char(meaning);
                simple = true;
                break;
            }
        }
        // Hex and octal escapes take as many digits as follow: "\x41" gives 0x41, and "\101" goes
        // 1, 8, 65, the same character. Only the low 16 bits are kept. An 'x' without a hex digit
        // adds nothing to the text, nor does an unknown letter.
        if (!simple && (escaped == 'x' || (escaped >= '0' && escaped <= '7'))) {
            const bool hex = escaped == 'x';
            if (hex && i >= size)
                return text;
            // The cast keeps a byte above 0x7F from being sign-extended where char is signed.
            if (!hex || isHexDigit(static_cast<unsigned char>(raw[i]))) {
                char16_t code = hex ? 0 : static_cast<char16_t>(escaped - '0');
                while (i < size &&
                       (hex ? isHexDigit(static_cast<unsigned char>(raw[i])) : raw[i] >= '0' && raw[i] <= '7')) {
                    code = static_cast<char16_t>((code << (hex ? 4 : 3)) + hexValue(raw[i]));
                    ++i;
                }
                text += QChar(code);
                if (i >= size)
                    return text;
            }
        } else if (!simple && (escaped == '\n' || escaped == '\r') && i < size) {
            // An escaped line break joins two lines and leaves no character behind; "\r\n" and
            // "\n\r" are taken as one break.
            const char next = raw[i];
            if ((next == '\n' || next == '\r') && next != escaped)
                ++i;
        }
        // What an escape produced is out of reach of the chopping: `a\t  ` loses its two spaces
        // but keeps the tab.
        chopLimit = text.size();
    }
    if (!quoted)
        chopTrailingBlanks(text, chopLimit);
    return text;
}

// What QSettings makes of a stored text that starts with '@': a typed value.
std::optional<QString> untyped(const QString &stored)
{
    if (!stored.startsWith(u'@'))
        return stored;
    // The typed forms count only with their closing bracket. Text such as "@home" fits none of
    // them and comes back unchanged.
    if (stored.endsWith(u')')) {
        if (stored.startsWith(QLatin1String("@String(")))
            return stored.sliced(8).chopped(1);
        // Each character stands for one byte here, so the text is turned back into bytes through
        // Latin-1 before it is decoded as UTF-8.
        if (stored.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(stored.sliced(11).chopped(1).toLatin1());
        for (const char *type : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
            if (stored.startsWith(QLatin1String(type)))
                return std::nullopt;
        if (stored == QLatin1String("@Invalid()"))
            return std::nullopt;
    }
    if (stored.startsWith(QLatin1String("@@")))
        return stored.sliced(1);
    return stored;
}

// With `entry` unset, `sectionEnd` tells whether the section exists. When both are unset,
// withValue() has to write a header too.
struct Place {
    std::optional<Line> entry;           // the entry QSettings reads
    std::optional<qsizetype> sectionEnd; // the end of the last logical line of the last such section
};

Place find(QByteArrayView file, const Address &address)
{
    Place place;
    // A byte order mark left in place would hide a '[' or become part of the first key.
    qsizetype position = file.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
    bool inSection = address.section.isEmpty();
    Line line;
    // The scan does not stop at a match: a later entry replaces an earlier one, and a section may
    // be opened again further down.
    while (nextLine(file, position, line)) {
        const QByteArrayView text = file.sliced(line.start, line.end - line.start);
        if (text.startsWith('['))
            inSection = sectionName(text) == address.section;
        else if (inSection && line.equals >= 0 &&
                 unescapedName(file.sliced(line.start, line.equals - line.start).trimmed()) == address.key)
            place.entry = line;
        // The header itself counts, so a section without entries still has an end to insert at.
        if (inSection)
            place.sectionEnd = line.end;
    }
    return place;
}

// The first break decides for the whole file; one without any gets "\n".
QByteArray lineEnding(QByteArrayView file)
{
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (file[i] == '\n')
            return "\n";
        if (file[i] == '\r')
            return i + 1 < file.size() && file[i + 1] == '\n' ? "\r\n" : "\r";
    }
    return "\n";
}

bool endsWithLineBreak(QByteArrayView file)
{
    return file.endsWith('\n') || file.endsWith('\r');
}

} // namespace

QByteArray encoded(const QString &text)
{
    // The markers that untyped() takes off are put on here. "@home" is stored as "@@home", or it
    // could be mistaken for a typed value; text with a null character is wrapped whole and needs
    // no doubled '@'.
    QString stored = text;
    if (stored.contains(QChar::Null))
        stored = QLatin1String("@String(") + stored + u')';
    else if (stored.startsWith(u'@'))
        stored.prepend(u'@');

    // One encoder serves the whole text: the halves of a surrogate pair arrive in separate calls,
    // and its state joins them into one UTF-8 sequence.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    QByteArray bytes;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar qch : stored) {
        const char16_t ch = qch.unicode();
        needsQuotes = needsQuotes || ch == ';' || ch == ',' || ch == '=';
        // "\x1" then "f" would read back as "\x1f": the digit is escaped too.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            // The flag stays set, because the escape just written would swallow a following digit
            // as well: U+0001 and "fa" become "\x1\x66\x61".
            bytes += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            bytes += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            bytes += "\\a";
            break;
        case '\b':
            bytes += "\\b";
            break;
        case '\f':
            bytes += "\\f";
            break;
        case '\n':
            bytes += "\\n";
            break;
        case '\r':
            bytes += "\\r";
            break;
        case '\t':
            bytes += "\\t";
            break;
        case '\v':
            bytes += "\\v";
            break;
        case '"':
        case '\\':
            bytes += '\\';
            bytes += static_cast<char>(ch);
            break;
        default:
            if (ch <= 0x1F) {
                bytes += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                bytes += toUtf8(QStringView(&qch, 1));
            }
        }
    }
    // Unquoted, a ';' would end the entry in nextLine(), a ',' would make unescapedText() see a
    // list, and outer spaces would be trimmed.
    if (needsQuotes || bytes.startsWith(' ') || bytes.endsWith(' '))
        bytes = '"' + bytes + '"';
    return bytes;
}

std::optional<QString> value(QByteArrayView file, const Address &address)
{
    const Place place = find(file, address);
    if (!place.entry)
        return std::nullopt;
    const Line &line = *place.entry;
    // An entry with nothing after its equals sign gives an empty text, which differs from the
    // missing result for an absent entry.
    const std::optional<QString> stored = unescapedText(file.sliced(line.equals + 1, line.end - line.equals - 1));
    if (!stored)
        return std::nullopt;
    return untyped(*stored);
}

QByteArray withValue(QByteArrayView file, const Address &address, const QString &text)
{
    const Place place = find(file, address);
    const QByteArray eol = lineEnding(file);
    QByteArray result = file.toByteArray();
    if (place.entry) {
        // The blanks around the value stay: they are not part of it.
        qsizetype start = place.entry->equals + 1;
        qsizetype end = place.entry->end;
        while (start < end && (file[start] == ' ' || file[start] == '\t'))
            ++start;
        while (end > start && (file[end - 1] == ' ' || file[end - 1] == '\t'))
            --end;
        // In "a = 1 ; note" just the "1" is exchanged. A value over several lines is replaced as a
        // whole, and one of blanks alone has the new text put after them.
        result.replace(start, end - start, encoded(text));
    } else if (place.sectionEnd) {
        // After the section's last line, comments after it belonging to what follows.
        qsizetype at = *place.sectionEnd;
        // The logical line may have stopped before a comment on the same line; the new entry must
        // go below that, not into it.
        while (at < file.size() && file[at] != '\n' && file[at] != '\r')
            ++at;
        const QByteArray entry = escapedName(address.key) + '=' + encoded(text);
        if (at == file.size()) {
            result += eol + entry + eol;
        } else {
            // Both bytes of "\r\n" are passed, since an entry put between them would split the
            // break.
            at += file.sliced(at).startsWith("\r\n") ? 2 : 1;
            result.insert(at, entry + eol);
        }
    } else {
        // A byte order mark alone counts as an empty file and gets no blank line. "a=1" without a
        // final break, given b/c = 2, becomes "a=1", an empty line, "[b]" and "c=2". Entries for
        // the empty section go under [General] here, as they would otherwise join the last
        // section.
        const qsizetype body = file.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
        if (file.size() > body && !endsWithLineBreak(file))
            result += eol;
        if (file.size() > body)
            result += eol; // a blank line before the section, as QSettings writes it
        result += sectionHeader(address.section) + eol + escapedName(address.key) + '=' + encoded(text) + eol;
    }
    return result;
}

} // namespace platform::ini
