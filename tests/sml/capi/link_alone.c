/* libqvsml.a linked alone, as an outside C program links it (with the C++
 * runtime, -lm, -lpthread and -ldl, no other library of ours): the result
 * texts, and an initialisation against a host root that holds no GPU. */
#include <stdio.h>
#include <string.h>

#include "qvsml.h"

int main(void) {
    const QvSmlReturn init = qvSmlInit();
    if (strcmp(qvSmlGetErrorString(QV_SML_SUCCESS), "Done") != 0) {
        fprintf(stderr, "unexpected text of code 0\n");
        return 1;
    }
    if (init != QV_SML_NO_DEVICES) {
        fprintf(stderr, "qvSmlInit on an empty host returned %d\n", (int)init);
        return 1;
    }
    return 0;
}
