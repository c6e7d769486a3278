/* A preview library of another build: it has the entry, and accepts no call. */
void lensmistRunPreview(void *call) {
    (void)call;
}
