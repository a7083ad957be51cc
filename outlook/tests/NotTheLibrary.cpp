// A loadable module that is not the messaging library: it lacks the entry point.
extern "C" __attribute__((visibility("default"))) int not_the_messaging_library() {
    return 1;
}
