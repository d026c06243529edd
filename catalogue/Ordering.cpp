#include "catalogue/Ordering.h"

void SortOrder::ClickHeader(int clickedColumn)
{
    toggle = toggle == 0 ? 1 : 0;
    column = clickedColumn;
}

int SortOrder::Compare(const CString& text1, const CString& text2) const
{
    const bool ascendingNumbers = toggle == 0;
    switch (column) {
    case kColumnKB:
    case kColumnMB: {
        const long long number1 = ParseLeadingInteger(text1.view());
        const long long number2 = ParseLeadingInteger(text2.view());
        return ascendingNumbers ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    case kColumnGB: {
        const double number1 = ParseLeadingReal(text1);
        const double number2 = ParseLeadingReal(text2);
        return ascendingNumbers ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    default: {
        // Bytes as unsigned values, no locale: the text columns run opposite
        // to the number columns for the same toggle.
        const int order = toggle ? text1.str().compare(text2.str()) : text2.str().compare(text1.str());
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}
