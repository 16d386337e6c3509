// The folder window "Select Path": a larger folder tree for choosing the
// folder of the file browser, placed on the main window's client area.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QTreeView;

class TFormlist final : public QDialog {
    Q_OBJECT
public:
    explicit TFormlist(QWidget *main);

    void DirTreeView1Click();
    void btntoolsClick() { close(); }
    QTreeView *tree() const { return tree_; }

signals:
    // A folder was chosen in the tree.
    void folderChosen(const QString &folder);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *main_;
    QTreeView *tree_;
    QFileSystemModel *folders_;
};
