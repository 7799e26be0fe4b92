#pragma once
// A window's picture saved when QDR_SCREENSHOTS names a folder (for looking at it); nothing
// otherwise, so the tests run the same without it.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

inline void Bildschirmfoto(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("QDR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    w.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
