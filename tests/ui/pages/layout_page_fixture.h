#pragma once
// The Composite page's test fixture: a project of two classes (3A: six
// learners and a teacher, 3B: four learners and a teacher) whose portraits
// are written on demand, the page built on it with a messenger that records
// every box and answers with answer_yes, and typing and clicking helpers.
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "core/imaging/image.h"
#include "core/project/project.h"
#include "tests/ui/controls/widget_test.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/pages/layout_page.h"

namespace bc::test {

struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

class LayoutPageTest : public WidgetTest {
protected:
    void SetUp() override {
        test::WidgetTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        project.source = dir.path();
        project.classes.push_back(make_class("3A", 6, true));
        project.classes.push_back(make_class("3B", 4, true));
        make_page();
    }
    void make_page() {
        page = std::make_unique<LayoutPage>(&project);
        page->set_messenger([this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
            shown.push_back({kind, title, text});
            return answer_yes;
        });
        page->resize(1300, 900);
        page->refresh();
    }
    ClassJob make_class(const QString& name, int learners, bool teacher) {
        ClassJob job;
        job.name = name;
        job.folder = dir.filePath(name);
        QDir().mkpath(job.folder);
        auto add = [&](const QString& who, bool staff) {
            CropItem item;
            item.path = job.folder + "/" + who + ".jpg";
            item.name = who;
            item.role = staff ? ROLE_STAFF : ROLE_LEARNER;
            item.img_w = 200;
            item.img_h = 250;
            item.rect = {20, 20, 160, 200};
            item.manual = true;
            job.items.push_back(item);
        };
        for (int i = 0; i < learners; ++i) add(QString("Learner %1").arg(i), false);
        if (teacher) add("Ms Bell", true);
        return job;
    }
    void write_photos() {
        for (const ClassJob& job : project.classes)
            for (const CropItem& item : job.items)
                save_jpeg(Image::filled(200, 250, {200, 180, 160, 255}, false), item.path);
    }
    static void type_into(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // A check box takes clicks on its box and text only: click near its left.
    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(8, button->width() / 2), button->height() / 2));
    }
    ClassJob& cls(int i) { return project.classes[std::size_t(i)]; }
    Grid painted() {
        (void)page->preview->grab();
        return *page->preview->last_grid();
    }

    QTemporaryDir dir;
    Project project;
    std::unique_ptr<LayoutPage> page;
    std::vector<Shown> shown;
    bool answer_yes = true;
};

}  // namespace bc::test
