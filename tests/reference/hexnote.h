// Hex byte notation, as the column decoder writes it: rewrites, in place, a
// data-word field of a listing line as assembler byte constants, "0" + two digits + "H". The
// digits are copied as they stand, unchecked and in their own case.
#ifndef KELDRA_TESTS_REFERENCE_HEXNOTE_H_
#define KELDRA_TESTS_REFERENCE_HEXNOTE_H_

// Rewrites the 4-digit `word` as its two bytes in listing order, '4E71'
// becoming '04EH, 071H'; `word` must hold 10 characters. A word one of
// whose halves is two blanks holds the other half's byte alone: 'A5' and
// two blanks, or two blanks and 'A5', become '0A5H'. Returns 0, or -1 when
// the field has no content; it is then left unchanged.
int GetHexData(char* word);

// GetHexData of a `word` of `length` characters (its StringLength). Returns
// the length of the notation, or -1 when the field has no content.
int GetHexDataOf(char* word, int length);

#endif  // KELDRA_TESTS_REFERENCE_HEXNOTE_H_
