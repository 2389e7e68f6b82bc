// vc-clipboard-text: prints the text the CLIPBOARD selection holds, read with
// gtk_clipboard_wait_for_text, so that a test sees what another program would
// paste; exits 1 when it holds no text.
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = argc == 2 && std::string_view(argv[1]) == "--help";
    std::fputs("usage: vc-clipboard-text\n", help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("vc-clipboard-text: cannot open display\n", stderr);
    return 1;
  }
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr) return 1;
  std::fputs(text, stdout);
  g_free(text);
  return 0;
}
