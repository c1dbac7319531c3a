/* A C host: a Code 128 label of "ABC" written to the file that the first
 * argument names, which must be a PNG file with the bytes that rendering the
 * same label to memory gives. */
#include <kestrova.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Called before each of the two outputs, so that the file and the copy in memory start from the
   same settings. The chain stops at the first call that fails and then gives 0. */
static int set_label(kestrova_label *label) {
    return kestrova_init_workspace(label) == KESTROVA_OK && kestrova_set_symbology(label, 20) == KESTROVA_OK &&
           kestrova_set_coded_text(label, "ABC") == KESTROVA_OK;
}

static int same_as_file(const char *path, const unsigned char *bytes, size_t size) {
    FILE *file = fopen(path, "rb");
    /* One byte more than expected, so that a longer file shows: for a size of 100, a file of 101
       bytes or more reads as 101 and differs. A file that does not open or a failed allocation
       counts as not the same. */
    unsigned char *content = malloc(size + 1);
    size_t read = 0;
    int same = 0;
    if (file != NULL && content != NULL) {
        read = fread(content, 1, size + 1, file);
        same = read == size && memcmp(content, bytes, size) == 0;
    }
    if (file != NULL) fclose(file);
    free(content);
    return same;
}

int main(int argc, char **argv) {
    /* Compared after size is known to reach these eight bytes, so that memcmp stays inside the
       rendered data. */
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    kestrova_label *label;
    unsigned char *bytes = NULL;
    size_t size = 0;
    /* Failure until the last branch, reached when every check has passed, sets 0. */
    int status = 1;

    if (argc != 2) {
        fprintf(stderr, "usage: label FILE.png\n");
        return 2;
    }
    label = kestrova_new();
    if (label == NULL || !set_label(label)) {
        fprintf(stderr, "label: no label\n");
    } else if (kestrova_write_file(label, argv[1]) != 1) {
        char why[KESTROVA_TEXT_SIZE] = "";
        kestrova_get_output_error(label, why, sizeof why);
        fprintf(stderr, "label: %s not written: %s\n", argv[1], why);
    } else if (!set_label(label) || kestrova_render(label, KESTROVA_FORMAT_PNG, &bytes, &size) != 1) {
        fprintf(stderr, "label: not rendered\n");
    } else if (size < sizeof signature || memcmp(bytes, signature, sizeof signature) != 0) {
        fprintf(stderr, "label: not a PNG file\n");
    } else if (!same_as_file(argv[1], bytes, size)) {
        fprintf(stderr, "label: the file is not what rendering gives\n");
    } else {
        printf("label: %s, %lu bytes\n", argv[1], (unsigned long)size);
        status = 0;
    }
    /* All branches meet here, which is why bytes starts as NULL: several of them end before
       anything is rendered. */
    kestrova_free_bytes(bytes);
    kestrova_free(label);
    return status;
}
