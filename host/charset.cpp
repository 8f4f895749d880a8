#include "host/charset.h"

void Charset_FreeList(CharsetRanges* first) {
  while (first != nullptr) {
    CharsetRanges* next = first->next;
    delete first;
    first = next;
  }
}
