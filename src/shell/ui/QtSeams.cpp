/*
 * Connects the program's seams to Qt: message boxes, event pumping, and opening or running files.
 * InstallQtSeams chooses each family once from QUORVEL_BOXES and QUORVEL_SHELL; a value of exactly
 * "stderr" makes that family write single lines to standard error instead. Helper functions
 * convert text between Windows-1252 bytes and QString, and convert between TPath and QString
 * through Qt's file-name encoding.
 */
#include "shell/ui/QtSeams.h"

#include "base/Cp1252.h"
#include "base/Seams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// 0x80..0x9F of Windows-1252; the rest of the range is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// True only when the variable is set and equals value exactly. Unset, empty or any other text
// gives false.
bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Flushing pushes each line out at once, so it keeps its place among other output.
void WriteLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// BoxIcon::None, and any value not listed, falls through to NoIcon.
QMessageBox::Icon QtIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A target without a scheme that looks like a host name ("www.example.com/x")
// is a web address, as the shell would take it.
QUrl UrlOf(const QString& target) {
    // An existing file wins over every other reading of the text. A URL is accepted only with a
    // scheme longer than one character.
    const QFileInfo file(target);
    if (file.exists()) return QUrl::fromLocalFile(file.absoluteFilePath());
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) return url;
    if (!target.contains(' ') && target.contains('.')) {
        const QUrl web("http://" + target, QUrl::StrictMode);
        if (web.isValid() && !web.host().isEmpty()) return web;
    }
    return {};
}

} // namespace

// Each byte becomes exactly one UTF-16 unit, so the output length equals the input length. Bytes
// below 0x80 and from 0xA0 up keep their value; 0x80..0x9F are looked up in kCp1252High.
QString FromAnsi(std::string_view text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out.append(QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b)));
    }
    return out;
}

// The reverse mapping, one byte per QChar. Units with no Windows-1252 byte become '?', and a
// surrogate pair becomes two of them. The search through the 32-entry table keeps the last match.
std::string ToAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            b = static_cast<char>(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kCp1252High[i] == u) b = static_cast<char>(0x80 + i);
        }
        out.push_back(b);
    }
    return out;
}

// Both directions go through Qt's local file-name encoding, so a name read from the file system
// converts back to the same bytes.
QString FromPath(const TPath& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.Native()));
}

TPath PathOf(const QString& path) {
    return TPath(QFile::encodeName(path).toStdString());
}

// Every line break becomes one blank, and a CR LF pair counts as a single break. For example,
// caption "Error" with text "a\r\nb\nc" gives "Error: a b c".
std::string BoxLine(const std::string& caption, const std::string& text) {
    std::string line = caption + ": ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

// An empty caption is replaced by the application display name. The box is parented to the active
// window, if there is one.
int QtMessageDlg(const std::string& text, const std::string& caption, int icon, int buttons,
                 BoxText encoding) {
    const auto qt = [encoding](const std::string& s) {
        return encoding == BoxText::Utf8 ? QString::fromStdString(s) : FromAnsi(s);
    };
    QMessageBox box(QtIcon(static_cast<BoxIcon>(icon)),
                    caption.empty() ? QApplication::applicationDisplayName() : qt(caption), qt(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    switch (static_cast<BoxButtons>(buttons)) {
    case BoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case BoxButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    box.setObjectName("MessageBox");
    // Cancel, Escape, the close box and any other button all map to mrCancel.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return mrCancel;
    }
}

bool QtShellOpen(const std::string& target) {
    // Blanks at the ends of a folder's name are part of it; only an address is trimmed.
    const QString text = QString::fromStdString(target);
    // For example, " old " stays untrimmed when a folder by that name exists. Success requires
    // that Qt's desktop services report the URL opened.
    const QUrl url = QFileInfo::exists(text) ? UrlOf(text) : UrlOf(text.trimmed());
    return url.isValid() && !url.isEmpty() && QDesktopServices::openUrl(url);
}

// A relative file is resolved against folder, or against the current directory when folder is
// empty. A missing file returns false without trying anything.
bool QtShellRun(const TPath& file, const std::string& parameters, const TPath& folder) {
    const QString dir = folder.Empty() ? QDir::currentPath() : FromPath(folder);
    const QFileInfo info(QDir(dir), FromPath(file));
    if (file.Empty() || !info.exists()) return false;
    // Executable regular files are started detached in dir, with parameters split shell-style
    // after decoding them from Windows-1252. Anything else, such as documents and folders, goes to
    // the desktop's handler.
    if (info.isFile() && info.isExecutable()) {
        return QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(FromAnsi(parameters)),
                                       dir);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// The environment is read once here, so changing it later has no effect. The int passed to
// shellRun is ignored on both paths.
void InstallQtSeams() {
    const bool boxesToStderr = EnvIs("QUORVEL_BOXES", "stderr");
    const bool shellToStderr = EnvIs("QUORVEL_SHELL", "stderr");
    SeamFunctions seams;
    if (boxesToStderr) {
        seams.messageDlg = [](const BoxRequest& r) {
            // A terminal reads UTF-8.
            const auto utf8 = [&r](const std::string& s) {
                return r.encoding == BoxText::Utf8 ? s : Cp1252ToUtf8(s);
            };
            // Captioned as the box on the screen would be.
            const std::string caption =
                r.caption.empty() ? QApplication::applicationDisplayName().toStdString() : utf8(r.caption);
            WriteLine(BoxLine(caption, utf8(r.text)));
            // Answers without asking, using DefaultAnswer for the box's buttons, so scripted runs
            // never block.
            return DefaultAnswer(r.buttons);
        };
    } else {
        seams.messageDlg = [](const BoxRequest& r) {
            return QtMessageDlg(r.text, r.caption, static_cast<int>(r.icon), static_cast<int>(r.buttons),
                                r.encoding);
        };
    }
    // Pumps all pending events, user input included.
    seams.processMessages = [] { QCoreApplication::processEvents(); };
    if (shellToStderr) {
        seams.shellOpen = [](const std::string& target) {
            WriteLine("open: " + target);
            return true;
        };
        seams.shellRun = [](const TPath& file, const std::string& parameters, const TPath& folder, int) {
            // Writes, for example, "run: /opt/app/setup -q in /tmp". The parameters are omitted
            // when empty.
            WriteLine("run: " + file.Native() + (parameters.empty() ? "" : " " + parameters) + " in " +
                      folder.Native());
            return true;
        };
    } else {
        seams.shellOpen = QtShellOpen;
        seams.shellRun = [](const TPath& file, const std::string& parameters, const TPath& folder, int) {
            return QtShellRun(file, parameters, folder);
        };
    }
    InstallSeams(std::move(seams));
}

} // namespace qv
