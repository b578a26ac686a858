/*
 * Builds a linked list from the integers on the command line, newest first, then adds up their
 * squares while freeing the nodes.
 */
#include <stdio.h>
#include <stdlib.h>
#include "list.h"

#define MAX_ITEMS 128
/* Evaluates x twice, so pass no expression with side effects. */
#define SQUARE(x) ((x) * (x))

typedef struct node {
    int value;
    struct node *next;
} node_t;

static const char *names[] = {"zero", "one", "two"};

/* Appends a value; returns NULL when out of memory. */
node_t *push(node_t **head, int value) {
    node_t *n = malloc(sizeof *n);
    if (n == NULL) {
        return NULL;
    }
    n->value = value;
    n->next = *head;
    *head = n;
    return n;
}

int main(int argc, char **argv) {
    node_t *list = NULL;
    unsigned long total = 0UL;
    for (int i = 0; i < argc && i < MAX_ITEMS; ++i) {
        push(&list, atoi(argv[i]));
    }
    while (list) {
        /* Read before free, because the node may not be touched afterwards. */
        node_t *next = list->next;
        total += SQUARE(list->value);
        free(list);
        list = next;
    }
    printf("total: %lu (%s)\n", total, names[total % 3]);
    return total > 0xFF ? EXIT_FAILURE : EXIT_SUCCESS;
}
