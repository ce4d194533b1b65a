#pragma once
// The reverse of each form: the exact form's text of a value read back into
// the payload it was listed from. Each reads the text after the row's label.
#include "lister/Grammar.h"

bool ReverseBare(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseWord(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseHexWord(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseTwoWords(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseLong(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseLength(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseReal(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseString(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseDates(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseUnits(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseXy(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseNames(const TRecordRow& Row, std::string_view Text, TReverse& R);
bool ReverseWords(const TRecordRow& Row, std::string_view Text, TReverse& R);
