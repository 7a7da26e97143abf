#include "core/project/scanner.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bc {
namespace fs = std::filesystem;

namespace {

// The scanner does all its file-system work through std::filesystem, which
// reports listing errors that QDir would swallow.
fs::path to_fs(const QString& path) {
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString join(const QString& folder, const QString& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString own_name(const QString& cleaned) {
    const QString name = QFileInfo(cleaned).fileName();
    return name.isEmpty() ? cleaned : name;
}

// Sort key: the text lower-cased, compared code point by code point.
struct Keyed {
    QList<uint> key;  // toUcs4() of the lower-cased text
    QString text;
};

bool keyed_less(const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
    return a.text < b.text;  // same text in another case: keep a fixed order
}

template <class Item, class KeyOf>
void sort_lowered(QList<Item>& items, KeyOf key_of) {
    std::vector<std::pair<Keyed, Item>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        const QString text = key_of(item);
        keyed.emplace_back(Keyed{text.toLower().toUcs4(), text}, std::move(item));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return keyed_less(a.first, b.first); });
    items.clear();
    for (auto& k : keyed) items.push_back(std::move(k.second));
}

[[noreturn]] void throw_unlisted(const QString& folder, const std::error_code& ec) {
    throw ScanError(QString("Could not read the folder \"%1\": %2.")
                        .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(ec.message())));
}

// The entries directly in folder, split into image files and sub-folders.
struct Listing {
    QStringList images;   // full paths, unsorted
    QStringList folders;  // full paths, unsorted
};

Listing list_folder(const QString& folder) {
    Listing out;
    std::error_code ec;
    fs::directory_iterator it(to_fs(folder), ec);
    if (ec) throw_unlisted(folder, ec);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const QString name = from_fs(it->path().filename());
        // status() follows links; an entry whose status cannot be read (a
        // dangling link) is neither a file nor a folder.
        std::error_code entry_ec;
        const fs::file_status st = it->status(entry_ec);
        if (entry_ec) continue;
        if (fs::is_regular_file(st)) {
            if (is_image(name)) out.images.push_back(join(folder, name));
        } else if (fs::is_directory(st)) {
            out.folders.push_back(join(folder, name));
        }
    }
    if (ec) throw_unlisted(folder, ec);
    return out;
}

QStringList sorted_images(QStringList images) {
    sort_lowered(images, [](const QString& p) { return QFileInfo(p).fileName(); });
    return images;
}

// Identity of a real folder, so a folder reached twice through links (or a
// link back up the tree) is scanned once.
QString real_identity(const QString& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(to_fs(folder), ec);
    return ec ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : from_fs(real);
}

// The folder crop export writes into (core/crops/crop_export).
const QString CROPS_FOLDER = QStringLiteral("_crops");

bool is_separator_char(QChar c) { return c.isSpace() || c == '_' || c == '-'; }

bool is_cased(char32_t c) { return QChar::isUpper(c) || QChar::isLower(c) || QChar::isTitleCase(c); }

}  // namespace

bool is_image(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name.startsWith('.')) return false;
    return IMAGE_EXTS.contains(file_suffix(name).toLower());
}

QString file_suffix(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot);
}

QString file_stem(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString suffix = file_suffix(name);
    return name.left(name.size() - suffix.size());
}

QStringList images_in(const QString& folder) { return sorted_images(list_folder(folder).images); }

bool is_output_folder(const QString& folder) {
    std::error_code ec;
    return fs::is_regular_file(to_fs(join(folder, OUTPUT_MARKER)), ec);
}

bool mark_output_folder(const QString& folder) {
    if (folder.trimmed().isEmpty()) return false;
    if (is_output_folder(folder)) return true;
    if (!QDir().mkpath(folder)) return false;
    try {
        if (!list_folder(folder).images.isEmpty()) return false;
    } catch (const ScanError&) {
        return false;
    }
    QFile marker(join(folder, OUTPUT_MARKER));
    if (!marker.open(QIODevice::WriteOnly)) return false;
    marker.write("Brindlecast writes its output here; scans of the photos pass over the pictures in this folder.\n");
    return marker.flush();
}

QList<ClassFolder> scan_source(const QString& root_in) {
    if (root_in.isEmpty()) return {};
    const QString root = QDir::cleanPath(root_in);
    std::error_code ec;
    if (!fs::is_directory(to_fs(root), ec)) return {};

    Listing top = list_folder(root);
    if (is_output_folder(root)) top.images.clear();
    if (!top.images.isEmpty()) return {ClassFolder{own_name(root), root, sorted_images(top.images)}};

    // Walk every folder below root. A link to a folder elsewhere brings that
    // folder in; a link to a folder inside the source (an alias, or a loop
    // back up) is passed over, since the walk reaches that folder anyway.
    // Sub-folders are visited in path order, so when links outside lead to
    // one folder twice, the path that sorts first is the one kept.
    struct Found {
        QString path;
        QStringList images;
    };
    QList<Found> found;
    const QString root_identity = real_identity(root);
    const QString inside_root = root_identity.endsWith('/') ? root_identity : root_identity + '/';
    std::set<QString> visited{root_identity};
    QStringList pending;
    auto push_children = [&](QStringList children) {
        sort_lowered(children, [](const QString& p) { return p; });
        for (auto it = children.crbegin(); it != children.crend(); ++it) pending.push_back(*it);
    };
    push_children(top.folders);
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        const QString identity = real_identity(folder);
        std::error_code link_ec;
        if (fs::is_symlink(to_fs(folder), link_ec) && (identity == root_identity || identity.startsWith(inside_root)))
            continue;
        if (!visited.insert(identity).second) continue;
        const QString name = QFileInfo(folder).fileName();
        // This program's own output: nothing below it is a class.
        if (name.compare(CROPS_FOLDER, Qt::CaseInsensitive) == 0) continue;
        Listing here = list_folder(folder);
        push_children(here.folders);
        if (name.startsWith('.') || name.startsWith('_')) continue;  // its sub-folders still count
        if (is_output_folder(folder)) continue;                      // composites and proofs; sub-folders count
        if (!here.images.isEmpty()) found.push_back({folder, std::move(here.images)});
    }
    sort_lowered(found, [](const Found& f) { return f.path; });

    QList<ClassFolder> classes;
    classes.reserve(found.size());
    for (auto& f : found) classes.push_back({class_name_for(f.path, root), f.path, sorted_images(f.images)});
    return classes;
}

QString class_name_for(const QString& folder, const QString& root) {
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString prefix = r.endsWith('/') ? r : r + '/';
    if (f.startsWith(prefix)) {
        const QStringList parts = f.mid(prefix.size()).split('/', Qt::SkipEmptyParts);
        if (parts.size() >= 2) return parts[parts.size() - 2] + ' ' + parts.last();
        if (parts.size() == 1) return parts.first();
    }
    return own_name(QDir::cleanPath(folder));
}

QString title_case(const QString& text) {
    const QList<uint> in = text.toUcs4();
    std::u32string out;
    out.reserve(size_t(in.size()));
    bool after_letter = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (QChar::isLetter(c)) {
            if (!after_letter) {
                out.push_back(QChar::toTitleCase(c));
            } else if (c == U'\u03A3') {
                // Greek capital sigma lowers to the final form at the end of a word.
                qsizetype j = i + 1;
                while (j < in.size() && QChar::isMark(in[j])) ++j;
                out.push_back(j < in.size() && QChar::isLetter(in[j]) ? U'\u03C3' : U'\u03C2');
            } else {
                out.push_back(QChar::toLower(c));
            }
            after_letter = true;
        } else {
            out.push_back(c);
            // A combining mark (an accent of a decomposed letter) continues
            // the word; anything else ends it.
            if (!QChar::isMark(c)) after_letter = false;
        }
    }
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

QString learner_name(const QString& path) {
    const QString stem = file_stem(path);

    // 1. One leading index: separators, digits, then at least one separator
    //    or dot. Without the trailing separator nothing is removed.
    QString text = stem;
    qsizetype i = 0;
    while (i < stem.size() && is_separator_char(stem[i])) ++i;
    const qsizetype digits_from = i;
    while (i < stem.size() && stem[i].isDigit()) ++i;
    if (i > digits_from) {
        const qsizetype digits_to = i;
        while (i < stem.size() && (is_separator_char(stem[i]) || stem[i] == '.')) ++i;
        if (i > digits_to) text = stem.mid(i);
    }

    // 2. Runs of underscores and hyphens become one space; trim.
    QString spaced;
    spaced.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == '_' || text[k] == '-') {
            while (k + 1 < text.size() && (text[k + 1] == '_' || text[k + 1] == '-')) ++k;
            spaced += ' ';
        } else {
            spaced += text[k];
        }
    }
    spaced = spaced.trimmed();

    // 3. Nothing left: the stem as it is.
    if (spaced.isEmpty()) return stem;

    // 4. Title case when every cased letter is of one case.
    bool any_lower = false, any_upper = false, any_other = false;
    for (const uint c : spaced.toUcs4()) {
        if (!is_cased(c)) continue;
        if (QChar::isLower(c))
            any_lower = true;
        else if (QChar::isUpper(c))
            any_upper = true;
        else
            any_other = true;  // a title-case letter: the text is mixed
    }
    if (!any_other && any_lower != any_upper) return title_case(spaced);
    return spaced;
}

}  // namespace bc
