package net.minecraftforge.installer;

/** The installer's entry; a launcher switches it to headless mode before installing. */
public final class SimpleInstaller {
  public static boolean headless = false;

  private SimpleInstaller() {}

  public static void main(String[] args) {
    System.err.println("This installer shows a window; run its client install headless instead.");
    System.exit(1);
  }
}
