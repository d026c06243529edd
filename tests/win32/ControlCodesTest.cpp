// The codes the layer's controls and framework send and take are the values
// of the system's macros of the same names: the layer's headers first, their
// constants kept before the system headers define the macros, then the
// bridge of the desktop and the comparison.
#include "platform/controls/ListViewModel.h"
#include "platform/controls/Notifications.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/WinApp.h"

namespace {
// One layer constant by name; long long keeps the sign of each value, so a constant declared
// signed in one set and unsigned in the other fails to compare, e.g. -1 against 4294967295.
struct LayerCode {
    const char* name;
    long long value;
};

// Evaluated here, while each token still means the layer's constant; each name must be spelt
// exactly as its key in the test's map, since the values are looked up by string.
const LayerCode kLayerCodes[] = {
    {"BN_CLICKED", BN_CLICKED},
    {"CBN_SELCHANGE", CBN_SELCHANGE},
    {"LBN_SELCHANGE", LBN_SELCHANGE},
    {"EN_CHANGE", EN_CHANGE},
    {"LVN_ITEMCHANGED", LVN_ITEMCHANGED},
    {"LVN_INSERTITEM", LVN_INSERTITEM},
    {"LVN_DELETEALLITEMS", LVN_DELETEALLITEMS},
    {"LVN_COLUMNCLICK", LVN_COLUMNCLICK},
    {"LVIS_FOCUSED", LVIS_FOCUSED},
    {"LVIS_SELECTED", LVIS_SELECTED},
    {"LVIS_STATEIMAGEMASK", LVIS_STATEIMAGEMASK},
    {"INDEXTOSTATEIMAGEMASK(2)", INDEXTOSTATEIMAGEMASK(2)},
    {"LVIF_TEXT", LVIF_TEXT},
    {"LVIF_STATE", LVIF_STATE},
    {"LVIF_PARAM", LVIF_PARAM},
    {"LVNI_ALL", LVNI_ALL},
    {"LVNI_SELECTED", LVNI_SELECTED},
    {"LVS_EX_CHECKBOXES", LVS_EX_CHECKBOXES},
    {"LVS_EX_FULLROWSELECT", LVS_EX_FULLROWSELECT},
    {"LVCFMT_LEFT", LVCFMT_LEFT},
    {"LVCFMT_RIGHT", LVCFMT_RIGHT},
    {"CB_ERR", CB_ERR},
    {"LB_ERR", LB_ERR},
    {"MF_STRING", MF_STRING},
    {"MF_SEPARATOR", MF_SEPARATOR},
    {"SC_MINIMIZE", SC_MINIMIZE},
    {"SC_CLOSE", SC_CLOSE},
    {"SC_RESTORE", SC_RESTORE},
    {"SC_MOVE", SC_MOVE},
    {"SM_CXICON", SM_CXICON},
    {"SM_CYICON", SM_CYICON},
    {"SW_SHOW", SW_SHOW},
    {"S_OK", S_OK},
    {"E_FAIL", E_FAIL},
    {"OFN_HIDEREADONLY", OFN_HIDEREADONLY},
    {"OFN_OVERWRITEPROMPT", OFN_OVERWRITEPROMPT},
};
} // namespace

#include "platform/win32/desktop/Win32Controls.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(Bridge, TheControlCodesAreTheSystemsValues)
{
    // Written after the system header, so the same tokens now give the system's macros; each key
    // must be unique and match one name in kLayerCodes, the INDEXTOSTATEIMAGEMASK(2) entry
    // included.
    const std::map<std::string, long long> system = {
        {"BN_CLICKED", BN_CLICKED},
        {"CBN_SELCHANGE", CBN_SELCHANGE},
        {"LBN_SELCHANGE", LBN_SELCHANGE},
        {"EN_CHANGE", EN_CHANGE},
        {"LVN_ITEMCHANGED", LVN_ITEMCHANGED},
        {"LVN_INSERTITEM", LVN_INSERTITEM},
        {"LVN_DELETEALLITEMS", LVN_DELETEALLITEMS},
        {"LVN_COLUMNCLICK", LVN_COLUMNCLICK},
        {"LVIS_FOCUSED", LVIS_FOCUSED},
        {"LVIS_SELECTED", LVIS_SELECTED},
        {"LVIS_STATEIMAGEMASK", LVIS_STATEIMAGEMASK},
        {"INDEXTOSTATEIMAGEMASK(2)", INDEXTOSTATEIMAGEMASK(2)},
        {"LVIF_TEXT", LVIF_TEXT},
        {"LVIF_STATE", LVIF_STATE},
        {"LVIF_PARAM", LVIF_PARAM},
        {"LVNI_ALL", LVNI_ALL},
        {"LVNI_SELECTED", LVNI_SELECTED},
        {"LVS_EX_CHECKBOXES", LVS_EX_CHECKBOXES},
        {"LVS_EX_FULLROWSELECT", LVS_EX_FULLROWSELECT},
        {"LVCFMT_LEFT", LVCFMT_LEFT},
        {"LVCFMT_RIGHT", LVCFMT_RIGHT},
        {"CB_ERR", CB_ERR},
        {"LB_ERR", LB_ERR},
        {"MF_STRING", MF_STRING},
        {"MF_SEPARATOR", MF_SEPARATOR},
        {"SC_MINIMIZE", SC_MINIMIZE},
        {"SC_CLOSE", SC_CLOSE},
        {"SC_RESTORE", SC_RESTORE},
        {"SC_MOVE", SC_MOVE},
        {"SM_CXICON", SM_CXICON},
        {"SM_CYICON", SM_CYICON},
        {"SW_SHOW", SW_SHOW},
        {"S_OK", S_OK},
        {"E_FAIL", E_FAIL},
        {"OFN_HIDEREADONLY", OFN_HIDEREADONLY},
        {"OFN_OVERWRITEPROMPT", OFN_OVERWRITEPROMPT},
    };
    // Equal sizes together with every layer name found below mean the two lists hold the same
    // names; a key repeated in the map initializer is dropped and shows here as a smaller map.
    ASSERT_EQ(system.size(), std::size(kLayerCodes));
    for (const LayerCode& layer : kLayerCodes) {
        // ASSERT so that at() is never reached for a missing name, where it would throw instead of
        // reporting.
        ASSERT_EQ(system.count(layer.name), 1u) << layer.name;
        // The name after << says which constant differs.
        EXPECT_EQ(layer.value, system.at(layer.name)) << layer.name;
    }
}

} // namespace
