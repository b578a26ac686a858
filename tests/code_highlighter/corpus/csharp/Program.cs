using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading.Tasks;

namespace Sample.App
{
    public record Doc(string Title, int Words);

    public interface IStore<T> where T : class
    {
        Task<T?> FindAsync(int id);
    }

    [Serializable]
    public sealed class Store : IStore<Doc>
    {
        private readonly Dictionary<int, Doc> _docs = new();
        public int Count => _docs.Count;

        public async Task<Doc?> FindAsync(int id)
        {
            await Task.Delay(1);
            return _docs.TryGetValue(id, out var doc) ? doc : null;
        }

        public void Add(int id, Doc doc) => _docs[id] = doc ?? throw new ArgumentNullException(nameof(doc));
    }

    internal static class Program
    {
        // Entry point
        private static async Task<int> Main(string[] args)
        {
            var store = new Store();
            store.Add(1, new Doc("Hello", 2));
            var longest = args.Where(a => a.Length > 3).OrderBy(a => a).FirstOrDefault();
            Console.WriteLine($"Found {store.Count} docs, longest arg: {longest ?? "none"}");
            string path = @"C:\temp\file.txt";
            double ratio = 1.5e3 / 0x10;
            return (await store.FindAsync(1)) is { Words: > 1 } ? 0 : 1;
        }
    }
}
