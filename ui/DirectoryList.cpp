/*
 * Shows one folder in its place in the tree, as a flat list whose indentation stands for depth.
 * Setting a path, refreshing and showing the start folder all end in list(), which reads the disk,
 * builds the rows, hands them to FolderModel and then records the folder in current_ and
 * lastByDrive_. The model answers with text, icons and spoken names from those rows, and
 * IndentDelegate turns a row's depth into an offset. A double-click or Enter lists nothing by
 * itself; it passes the row's path to onOpen.
 */
#include "DirectoryList.h"

#include "platform/PathConventions.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/qt/Pictures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>

namespace ui {

namespace {

constexpr int kIndent = 12;

class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Moves the left edge of the row's rectangle, so icon and text shift together: a row at
        // depth 2 starts 24 pixels in.
        option->rect.adjust(index.data(FolderModel::DepthRole).toInt() * kIndent, 0, 0, 0);
    }
};

// The folder's ancestors from the root down, the folder last.
std::vector<std::string> lineage(const std::string &folder)
{
    namespace fs = std::filesystem;
    const fs::path path = platform::facts::toPath(folder);
    std::vector<std::string> chain;
    // "/usr/share" gives "/", "/usr" and "/usr/share". The root is pushed unconditionally, so the
    // chain has at least one entry, which list() relies on when it picks the current row.
    fs::path at = path.root_path();
    chain.push_back(platform::facts::toText(at));
    for (const fs::path &part : path.relative_path()) {
        // A trailing separator yields an empty last part, which would add the same folder a second
        // time.
        if (part.empty())
            continue;
        at /= part;
        chain.push_back(platform::facts::toText(at));
    }
    return chain;
}

QString displayName(const std::string &path)
{
    const std::filesystem::path p = platform::facts::toPath(path);
    // A bare root has no file name, so its whole text is shown instead.
    const std::string name = platform::facts::toText(p.has_relative_path() ? p.filename() : p);
    return QString::fromStdString(name);
}

} // namespace

FolderModel::FolderModel(QObject *parent) : QAbstractListModel(parent) {}

void FolderModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    currentRow_ = -1;
    // The last open row wins; list() adds the open rows from the root down, so that is the current
    // folder. With no open row the index stays -1.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].open)
            currentRow_ = static_cast<int>(i);
    // Set before the reset ends, because views may ask for data, spoken names included, as soon as
    // it does.
    current_ = currentRow_ < 0 ? QString() : rows_[static_cast<std::size_t>(currentRow_)].name;
    endResetModel();
}

// The folders, made when the list is first drawn rather than at start-up.
QIcon FolderModel::folderIcon(bool open) const
{
    if (closedIcon_.isNull()) {
        closedIcon_ = platform::pictureFor(platform::Picture::Folder, QApplication::style());
        openIcon_ = platform::pictureFor(platform::Picture::OpenFolder, QApplication::style());
    }
    return open ? openIcon_ : closedIcon_;
}

// A listener hears where each row stands: the open folders from the top of
// the drive down, the current one among them, and its subfolders below.
QString FolderModel::spokenName(int index) const
{
    const Row &r = row(index);
    const QString level = QString::number(r.depth + 1);
    // One arg() call with all the values keeps a folder name that contains "%2" from being taken
    // for a placeholder.
    if (!r.open)
        return tr("%1, subfolder of %2, level %3").arg(r.name, current_, level);
    if (index == currentRow_)
        return tr("%1, current folder, level %2").arg(r.name, level);
    return tr("%1, open folder, level %2").arg(r.name, level);
}

int FolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case Qt::DecorationRole:
        return folderIcon(r.open);
    case Qt::ToolTipRole:
        return QString::fromStdString(r.path);
    case Qt::AccessibleTextRole:
        return spokenName(index.row());
    case DepthRole:
        return r.depth;
    default:
        return {};
    }
}

// The conventions are held by reference and must outlive the list. The model and the delegate are
// its children, so Qt deletes them with it.
DirectoryList::DirectoryList(const platform::PathConventions &conventions, QWidget *parent)
    : QListView(parent), conventions_(conventions), model_(new FolderModel(this))
{
    setObjectName(QStringLiteral("Dir1"));
    setAccessibleName(tr("Folders"));
    setAccessibleDescription(tr("The open folders from the top of the drive down to the current folder, then its "
                                "subfolders"));
    setModel(model_);
    setItemDelegate(new IndentDelegate(this));
    setUniformItemSizes(true);
    // Small pictures, as the list was drawn for, however large the pictures
    // the platform has (some desktops' list size is larger).
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(side, side));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListView::doubleClicked, this, &DirectoryList::open);
}

void DirectoryList::setPath(const std::string &text)
{
    if (!conventions_.isBareDrive(text)) {
        showFolder(text);
        return;
    }
    const auto last = lastByDrive_.find(conventions_.driveKey(text));
    if (last != lastByDrive_.end()) {
        try {
            showFolder(last->second);
            return;
        } catch (const std::exception &) {
            // Gone since; the drive itself may still be there.
            lastByDrive_.erase(last);
        }
    }
    // Outside the try, so the caller gets the exception when the root cannot be listed either.
    showFolder(conventions_.join(text, ""));
}

void DirectoryList::showFolder(const std::string &path)
{
    list(path, true);
}

void DirectoryList::showStartFolder(const std::string &folder)
{
    for (const std::string &candidate : {folder, conventions_.drivePrefix(folder)}) {
        try {
            list(candidate, false);
            return;
        } catch (const std::exception &) {
            // Try the next, or leave the list empty for the start-up to fill.
        }
    }
}

void DirectoryList::list(const std::string &path, bool announce)
{
    const std::string target = platform::facts::folderForm(path);
    // The disk is read before any member changes, so a failure here leaves the rows, current_ and
    // lastByDrive_ as they were.
    std::vector<std::string> names = platform::os::listSubfolders(target);
    std::vector<std::pair<QString, std::string>> sorted;
    sorted.reserve(names.size());
    // The case-folded key comes first in the pair, so "alpha" sorts before "Beta", and names that
    // differ in case alone fall back to their own spelling. The key is built before emplace_back
    // moves the name away.
    for (std::string &name : names)
        sorted.emplace_back(QString::fromStdString(name).toCaseFolded(), std::move(name));
    std::sort(sorted.begin(), sorted.end());

    const std::vector<std::string> chain = lineage(target);
    std::vector<FolderModel::Row> rows;
    rows.reserve(chain.size() + sorted.size());
    for (std::size_t depth = 0; depth < chain.size(); ++depth)
        rows.push_back({displayName(chain[depth]), chain[depth], static_cast<int>(depth), true});
    // For "/usr/share" the chain has three rows at depths 0 to 2, its subfolders get depth 3, and
    // row 2 becomes the current one.
    const int childDepth = static_cast<int>(chain.size());
    for (const auto &[key, name] : sorted)
        rows.push_back({QString::fromStdString(name), conventions_.join(target, name), childDepth, false});
    model_->setRows(std::move(rows));
    // Must follow setRows, as the model reset clears the view's current index.
    setCurrentIndex(model_->index(static_cast<int>(chain.size()) - 1));

    // Noted ahead of the early return and of onChange, so the drive's last folder is up to date
    // whatever follows.
    lastByDrive_[conventions_.driveKey(conventions_.drivePrefix(target))] = target;
    // Listing the same folder again renews the rows without raising a Change, which is what
    // refresh() depends on.
    if (target == current_)
        return;
    // Assigned before onChange runs, so a handler that asks for path() gets the new folder.
    current_ = target;
    if (announce && onChange)
        onChange();
}

void DirectoryList::refresh()
{
    if (current_.empty())
        return;
    try {
        showFolder(current_);
    } catch (const std::exception &) {
        // Nothing better to show; opening a missing entry is reported then.
    }
}

void DirectoryList::open(const QModelIndex &index)
{
    if (!index.isValid() || !onOpen)
        return;
    // The handler receives a reference into the model's rows, which the next listing replaces, so
    // it must not use the path after that without a copy.
    onOpen(model_->row(index.row()).path);
}

bool DirectoryList::event(QEvent *event)
{
    // The base class draws the frame first, and the highlight then goes over it. The rows are
    // painted through the viewport's own events, not this one.
    const bool handled = QListView::event(event);
    // The list's frame shows that it has the focus, as a text box's does:
    // the style marks only the current row, in a colour close to its
    // selection's.
    if (event->type() == QEvent::Paint && hasFocus()) {
        // In the frame, which the rows never cover.
        const int width = std::max(1, frameWidth());
        QPainter painter(this);
        const QColor highlight = palette().color(QPalette::Highlight);
        const QRect all = rect();
        painter.fillRect(QRect(all.left(), all.top(), all.width(), width), highlight);
        // QRect::bottom() is the last row inside the rectangle, hence the 1: at height 100 and
        // width 2 this fills rows 98 and 99.
        painter.fillRect(QRect(all.left(), all.bottom() + 1 - width, all.width(), width), highlight);
        painter.fillRect(QRect(all.left(), all.top(), width, all.height()), highlight);
        painter.fillRect(QRect(all.right() + 1 - width, all.top(), width, all.height()), highlight);
    }
    return handled;
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The current index may be invalid, in an empty list for example; open() then does
        // nothing, and the key is still consumed.
        open(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace ui
