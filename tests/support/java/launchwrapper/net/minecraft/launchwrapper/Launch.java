package net.minecraft.launchwrapper;

import java.util.ArrayList;
import java.util.List;

/**
 * The old launch wrapper's entry: takes every --tweakClass in the order given, requires each
 * tweaker's class file on the class path (the Forge and LiteLoader jars of the version's
 * levels), and hands every argument over to the game.
 */
public final class Launch {
  private Launch() {}

  public static void main(String[] args) throws Exception {
    List<String> tweakers = new ArrayList<String>();
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--tweakClass")) tweakers.add(args[i + 1]);
    }
    for (String tweaker : tweakers) {
      String file = tweaker.replace('.', '/') + ".class";
      if (Launch.class.getClassLoader().getResource(file) == null) {
        System.err.println("[LaunchWrapper] Tweak class " + tweaker + " is not on the class path");
        System.exit(3);
      }
      System.out.println("[LaunchWrapper] Loading tweak class name " + tweaker);
    }
    net.minecraft.client.main.Main.main(args);
  }
}
