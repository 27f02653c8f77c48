#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {
class PathConventions;
}

namespace ui {

// The rows of the directory list: the folders from the root down to the
// current one, then the current folder's subfolders.
class FolderModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        QString name;
        std::string path;
        int depth = 0;
        bool open = false;
    };

    static constexpr int DepthRole = Qt::UserRole + 1;

    explicit FolderModel(QObject *parent = nullptr);
    void setRows(std::vector<Row> rows);
    const Row &row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QIcon folderIcon(bool open) const;
    QString spokenName(int index) const;

    std::vector<Row> rows_;
    int currentRow_ = -1; // the deepest open folder
    QString current_;
    mutable QIcon openIcon_;
    mutable QIcon closedIcon_;
};

// Dir1: shows one folder and lets the user open another by double-click or
// Enter. Setting the path lists the folder at once, so a failure or a Change
// happens inside the setter.
class DirectoryList : public QListView {
    Q_OBJECT

public:
    DirectoryList(const platform::PathConventions &conventions, QWidget *parent = nullptr);

    std::string path() const { return current_; }

    // Shows `text`, or for a bare drive the last folder shown there, or its
    // root when that folder cannot be shown any more (deleted, or another
    // medium in the drive). Throws FolderFailure, saying which and leaving the
    // list as it was, when the folder does not exist, is not a folder or
    // cannot be read.
    void setPath(const std::string &text);

    // Shows the folder `path` itself, even where its text also names a drive
    // (the root, or a volume's mount point).
    void showFolder(const std::string &path);

    // What the list shows before anyone sets it: `folder`, else its drive's
    // root, else nothing. Raises no Change.
    void showStartFolder(const std::string &folder);

    // Lists the shown folder again (after a move changed it); a folder that
    // is gone stays listed as it was.
    void refresh();

    std::function<void()> onChange;
    // The user asked to open a folder of the list.
    std::function<void(const std::string &)> onOpen;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(const QModelIndex &index);
    void list(const std::string &path, bool announce);

    const platform::PathConventions &conventions_;
    FolderModel *model_;
    std::string current_;
    std::map<std::string, std::string> lastByDrive_;
};

} // namespace ui
