#pragma once
// The program's own dialogs on the Qt desktop, with the settings and the
// files in temporary folders of the test's own.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/framework/WinApp.h"
#include "platform/qt/QtDesktop.h"
#include "platform/registry/Registry.h"
#include "platform/syscalls/SystemCalls.h"
#include "resources/ProgramResources.h"

template <typename Base = ::testing::Test>
class QtProgramFixture : public Base {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        ASSERT_TRUE(m_files.isValid());
        RegistrySetStorePath(m_config.filePath(QStringLiteral("registry.db")).toStdString());
        AfxSetResources(&ProgramResources());
        Desktop::SetCurrent(&m_desktop);
    }
    void TearDown() override
    {
        SetSystemCallsForTesting(nullptr);
        Desktop::SetCurrent(nullptr);
        AfxSetResources(nullptr);
        RegistrySetStorePath("");
    }

    QtDesktop m_desktop;
    QTemporaryDir m_config;
    QTemporaryDir m_files;
};
