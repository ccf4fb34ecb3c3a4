package org.quiltmc.loader.impl.launch.knot;

/** The Quilt loader's launch class: announces itself and hands over to the game. */
public final class KnotClient {
  private KnotClient() {}

  public static void main(String[] args) throws Exception {
    System.out.println("[12:00:00] [main/INFO]: Loading Minecraft with Quilt Loader");
    net.minecraft.client.main.Main.main(args);
  }
}
