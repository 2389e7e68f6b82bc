// vc-host-drag-source X Y URI...: a window at X, Y whose whole face is a drag
// source offering the URIs as text/uri-list, for real drags in the host's
// tests. Prints "ready" once mapped, "begin" and "end" as each drag starts
// and ends, so that a test moves the pointer only when the source is ready.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void usage(FILE* to) {
  std::fprintf(to, "usage: vc-host-drag-source X Y URI...\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--help") {
    usage(stdout);
    return 0;
  }
  if (argc < 4) {
    usage(stderr);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* face = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), face);
  GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(face, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(face, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                                  gpointer uris) {
                     gtk_selection_data_set_uris(data, static_cast<char**>(uris));
                   }),
                   argv + 3);
  g_signal_connect(face, "drag-begin",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }),
                   nullptr);
  g_signal_connect(face, "drag-end",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
  g_signal_connect(window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("ready");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
