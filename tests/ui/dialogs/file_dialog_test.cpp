// The program's file dialogs, shown offscreen with Qt's own widgets.
#include "ui/dialogs/file_dialog.h"

#include <memory>

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_events.h"

namespace bc {
namespace {

// Qt's file dialog as the program shows it: every column of its detail view
// in full (the Type column was cut off), the project file listed.
TEST(FileDialog, ColumnsFitTheirText) {
    test::dialog_test_application();
    test::ScopedHome home;
    ASSERT_TRUE(test::write_all(home.path() + "/A school with a long name.lsproj", "{}"));
    std::unique_ptr<QFileDialog> dialog(make_file_dialog(nullptr, QStringLiteral("Open Brindlecast project"),
                                                         home.path(), QStringLiteral("Brindlecast project (*.lsproj)"),
                                                         false));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model() && view->model()->rowCount(view->rootIndex()) > 0; }));
    QApplication::processEvents();
    QHeaderView* header = view->header();
    ASSERT_GE(header->count(), 3);
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QString text = model->index(row, column, view->rootIndex()).data().toString();
            EXPECT_GT(header->sectionSize(column), view->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace bc
